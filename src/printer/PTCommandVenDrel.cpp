#include "printer/PTCommandVenDrel.h"

#include "os/foundation/GB18030.h"
#include "printer/PTCommandTSPL.h"

const std::vector<std::pair<std::string, std::string>>& PTCommandVenDrel::labelFields() {
  static const std::vector<std::pair<std::string, std::string>> fields = {
      {"collection", "&COLLECTION"},
      {"codeNumber", "&CODE_NUMBER"},
      {"barcode", "&BARCODE"},
      {"kBarcodeText", "&BARCODE_TEXT"},
      {"distributing", "&DISTRIBUTING"},
      {"receiver", "&RECEIVER"},
      {"receiverContact", "&RECEIVER_CONTACT"},
      {"receiverAddress", "&RECEIVER_ADDRESS"},
      {"sender", "&SENDER"},
      {"senderContact", "&SENDER_CONTACT"},
      {"senderAddress", "&SENDER_ADDRESS"},
      {"QRcode", "&QRCODE"},
      {"QRcodeText", "&QRCODE_TEXT"},
      {"expressCompany", "&EXPRESS_COMPANY"},
  };
  return fields;
}

os::Result<std::string> PTCommandVenDrel::getLabelWithVenDrelTemplate(const Label& label) const {
  // Built from encoded pieces so that each length is the count of the very bytes that follow it.
  std::string job;
  for (const auto& [key, name] : labelFields()) {
    auto it = label.find(key);
    auto value = os::text::encodeGB18030(it == label.end() ? std::string() : it->second);
    if (!value) return value.error();
    job += "DOWNLOAD \"" + name + "\"," + std::to_string(value->size()) + ",";
    job += *value;
  }
  auto company = label.find("expressCompany");
  auto run = os::text::encodeGB18030("RUN \"" +
                                     PTCommandTSPL::quoted(company == label.end() ? std::string() : company->second) +
                                     ".BAS\"\r\n");
  if (!run) return run.error();
  job += *run;
  return job;
}

std::string PTCommandVenDrel::getPaperStauts() const { return std::string("\x1B\x21\x3F", 3); }

os::Result<std::string> PTCommandVenDrel::generateEncodingData(const std::string& text) const {
  return os::text::encodeGB18030(text);
}
