/*
 * Builds the transport's error objects and reads them back. makeTransportError packs a message,
 * the shortened URL and a may-have-reached-server flag into the error's user information;
 * mayHaveReachedServer later reads that flag alone, without looking at domain or code, so it also
 * works on errors that wrap this one.
 */
#include "os/net/TransportError.h"

namespace os::net {

std::string transportErrorMessage(TransportErrorCode code, long status) {
  switch (code) {
    case TransportErrorCode::timedOut: return "请求超时";
    case TransportErrorCode::cannotConnect: return "无法连接服务器";
    case TransportErrorCode::connectionLost: return "网络连接中断";
    case TransportErrorCode::notConnectedToInternet: return "网络未连接";
    case TransportErrorCode::secureConnectionFailed: return "无法建立安全连接";
    case TransportErrorCode::badServerResponse: return "服务器响应异常";
    case TransportErrorCode::notJSON: return "服务器返回的数据格式错误";
    case TransportErrorCode::httpStatus: return "请求失败(" + std::to_string(status) + ")";
    case TransportErrorCode::cancelled: return "请求已取消";
    case TransportErrorCode::badURL: return "网址无效";
    case TransportErrorCode::cannotReadFile: return "无法读取文件";
    case TransportErrorCode::replyTooLarge: return "服务器返回的数据过大";
    // Leaves the switch for the general text below, as does a value outside the enum.
    case TransportErrorCode::unknown: break;
  }
  return "网络请求失败";
}

namespace {

// timedOut and cancelled are not listed because they can occur before or after the request is
// written, so the code alone proves nothing.
bool neverLeftByCode(TransportErrorCode code) {
  switch (code) {
    case TransportErrorCode::notConnectedToInternet:
    case TransportErrorCode::cannotConnect:
    case TransportErrorCode::secureConnectionFailed:
    case TransportErrorCode::badURL: return true;
    default: return false;
  }
}

}  // namespace

ErrorRef makeTransportError(TransportErrorCode code, const std::string& url, const std::string& detail,
                            long status, std::optional<bool> reachedServer) {
  Value info = Value::object();
  info[kLocalizedDescriptionKey] = transportErrorMessage(code, status);
  if (!url.empty()) info[kErrorURLKey] = url.substr(0, url.find_first_of("?#"));
  if (!detail.empty()) info[kErrorDetailKey] = detail;
  if (code == TransportErrorCode::httpStatus) info[kErrorStatusCodeKey] = status;
  // The caller's answer wins, even when it is false; the code decides only when none was given.
  info[kErrorMayHaveReachedServerKey] = reachedServer.value_or(!neverLeftByCode(code));
  return makeError(kErrorDomain, static_cast<long long>(code), std::move(info));
}

bool isTransportError(const ErrorRef& error, TransportErrorCode code) {
  return error && error->domain() == kErrorDomain && error->code() == static_cast<long long>(code);
}

bool mayHaveReachedServer(const ErrorRef& error) {
  if (!error) return true;
  const Value& info = error->userInfo();
  if (!info.is_object()) return true;
  auto it = info.find(kErrorMayHaveReachedServerKey);
  // An entry of another type counts as missing, which gives the cautious answer, true.
  if (it == info.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

}  // namespace os::net
