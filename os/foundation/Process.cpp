#include "os/foundation/Process.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <typeinfo>


namespace os {

bool preventCoreFiles() {
  struct rlimit none {};
  none.rlim_cur = 0;
  none.rlim_max = 0;
  bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}

namespace {

std::mutex& processHookMutex() {
  static std::mutex m;
  return m;
}
ExitHook& exitHook() {
  static ExitHook hook;
  return hook;
}
std::atomic<UncaughtExceptionHandler> currentHandler{nullptr};

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

// ---- Function names from the binary's own symbol table ----
//
// backtrace_symbols names a frame only by the symbols a binary exports for dynamic linking, which an
// executable does not (and static functions and lambdas never are): the app's frames came out as raw
// addresses. The full symbol table (.symtab) of an unstripped binary names every function; it is read
// once per binary, its functions kept sorted by address, their names read from the file when needed.

struct FunctionSymbol {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint32_t name = 0;  // offset in the string table
};

struct SymbolTable {
  std::string path;
  bool relative = false;  // a position-independent binary: addresses are offsets from its load base
  std::uint64_t stringsOffset = 0, stringsSize = 0;
  std::vector<FunctionSymbol> functions;  // sorted by start
};

bool readAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::unique_ptr<SymbolTable> loadSymbolTable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  Elf64_Ehdr header{};
  if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      header.e_shnum > 4096) {
    return nullptr;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) return nullptr;
  auto table = std::make_unique<SymbolTable>();
  table->path = path;
  table->relative = header.e_type == ET_DYN;
  for (const auto& section : sections) {
    if (section.sh_type != SHT_SYMTAB || section.sh_entsize != sizeof(Elf64_Sym) || section.sh_link >= sections.size()) {
      continue;
    }
    const Elf64_Shdr& strings = sections[section.sh_link];
    table->stringsOffset = strings.sh_offset;
    table->stringsSize = strings.sh_size;
    std::size_t count = section.sh_size / sizeof(Elf64_Sym);
    if (count > (64u << 20) / sizeof(Elf64_Sym)) return nullptr;  // no binary of ours comes near
    std::vector<Elf64_Sym> symbols(count);
    if (!readAt(fd, symbols.data(), count * sizeof(Elf64_Sym), section.sh_offset)) return nullptr;
    for (const auto& sym : symbols) {
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_shndx == SHN_UNDEF ||
          sym.st_name >= strings.sh_size) {
        continue;
      }
      table->functions.push_back({sym.st_value, sym.st_size, sym.st_name});
    }
    break;
  }
  std::sort(table->functions.begin(), table->functions.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
  return table;
}

// The name of the function holding `address` (an address of the binary's own numbering), with the
// offset into it; absent when the table has none there.
std::optional<std::pair<std::string, std::uint64_t>> functionAt(const SymbolTable& table, std::uint64_t address) {
  auto it = std::upper_bound(table.functions.begin(), table.functions.end(), address,
                             [](std::uint64_t a, const FunctionSymbol& f) { return a < f.start; });
  if (it == table.functions.begin()) return std::nullopt;
  --it;
  if (it->size > 0 && address >= it->start + it->size) return std::nullopt;
  int fd = ::open(table.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string name;
  char chunk[256];
  for (std::uint64_t at = table.stringsOffset + it->name; at < table.stringsOffset + table.stringsSize; at += sizeof chunk) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(at));
    if (n <= 0) break;
    const void* zero = std::memchr(chunk, '\0', static_cast<std::size_t>(n));
    name.append(chunk, zero ? static_cast<const char*>(zero) - chunk : static_cast<std::size_t>(n));
    if (zero || name.size() > 64 * 1024) break;
  }
  ::close(fd);
  if (name.empty()) return std::nullopt;
  return std::make_pair(name, address - it->start);
}

// The symbol tables read so far, by binary; each read once and kept for the process.
const SymbolTable* symbolTableOf(const std::string& path) {
  static std::mutex mutex;
  static auto* tables = new std::map<std::string, std::unique_ptr<SymbolTable>>();  // never destroyed
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables->find(path);
  if (it == tables->end()) it = tables->emplace(path, loadSymbolTable(path)).first;
  return it->second.get();
}

// "binary(+0x1234) [0x...]", the form backtrace_symbols gives a frame it cannot name, named from the
// binary's symbol table: "binary(function+0x1f) [0x...]". `returnAddress`: the frame's address is
// the instruction after a call, so the call itself is looked up.
std::string nameFrame(const std::string& line, void* frame, bool returnAddress) {
  size_t bracket = line.rfind(" [");
  size_t open = line.rfind('(', bracket == std::string::npos ? std::string::npos : bracket);
  if (open == std::string::npos || bracket == std::string::npos) return line;
  if (open + 1 < line.size() && line[open + 1] != '+' && line[open + 1] != ')') return line;  // named already
  Dl_info info{};
  if (!::dladdr(frame, &info) || !info.dli_fname || !*info.dli_fname) return line;
  std::string file = info.dli_fname;
  // The main program is named as it was started; its binary is /proc/self/exe.
  if (file.find('/') == std::string::npos || ::access(file.c_str(), R_OK) != 0) file = "/proc/self/exe";
  const SymbolTable* table = symbolTableOf(file);
  if (!table || table->functions.empty()) return line;
  auto at = reinterpret_cast<std::uintptr_t>(frame) - (returnAddress ? 1 : 0);
  std::uint64_t address = table->relative ? at - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : at;
  auto found = functionAt(*table, address);
  if (!found) return line;
  char offset[32];
  std::snprintf(offset, sizeof offset, "+0x%" PRIx64, found->second + (returnAddress ? 1 : 0));
  size_t close = line.find(')', open);
  if (close == std::string::npos || close > bracket) return line;
  return line.substr(0, open + 1) + demangle(found->first.c_str()) + offset + line.substr(close);
}

}  // namespace

ExitHook setExitHook(ExitHook hook) {
  std::lock_guard<std::mutex> l(processHookMutex());
  ExitHook previous = std::move(exitHook());
  exitHook() = std::move(hook);
  return previous;
}

void exitProcess(int code) {
  ExitHook hook;
  {
    std::lock_guard<std::mutex> l(processHookMutex());
    hook = exitHook();
  }
  if (hook) {
    hook(code);
    return;
  }
  std::exit(code);
}

UncaughtExceptionHandler setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
  return currentHandler.exchange(handler);
}

UncaughtExceptionHandler uncaughtExceptionHandler() { return currentHandler.load(); }

namespace {
[[gnu::noinline]] void deliverUncaught(const std::string& name, const std::string& reason, Value userInfo) {
  UncaughtException e{name, reason, callStackSymbols(2), std::move(userInfo)};
  if (UncaughtExceptionHandler h = currentHandler.load()) h(e);
}
}  // namespace

void reportUncaught(const std::string& name, const std::string& reason, Value userInfo) {
  deliverUncaught(name, reason, std::move(userInfo));
  exitProcess(kUncaughtExceptionExitCode);
}

void installTerminateHandler() {
  std::set_terminate([] {
    std::string name = "std::terminate";
    std::string reason;
    if (std::exception_ptr ep = std::current_exception()) {
      if (const std::type_info* t = abi::__cxa_current_exception_type()) name = demangle(t->name());
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& ex) {
        reason = ex.what();
      } catch (...) {
      }
    }
    deliverUncaught(name, reason, nullptr);
    std::abort();  // a terminate handler must not return; the abort is the end
  });
}

std::string demangleFrameLine(const std::string& line) {
  // "binary(symbol+0x1f) [0x4005d4]": the symbol sits between the last '(' before " [" and '+' or ')'.
  size_t bracket = line.rfind(" [");
  size_t open = line.rfind('(', bracket == std::string::npos ? std::string::npos : bracket);
  if (open == std::string::npos) return line;
  size_t end = line.find_first_of("+)", open + 1);
  if (end == std::string::npos || end == open + 1) return line;
  std::string symbol = line.substr(open + 1, end - open - 1);
  if (symbol.rfind("_Z", 0) != 0) return line;
  std::string readable = demangle(symbol.c_str());
  if (readable == symbol) return line;
  return line.substr(0, open + 1) + readable + line.substr(end);
}

std::vector<std::string> callStackSymbols(int skip) {
  constexpr int kMaxFrames = 128;
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  std::vector<std::string> out;
  char** symbols = ::backtrace_symbols(frames, n);
  int first = 1 + (skip > 0 ? skip : 0);  // this function's own frame is left out
  for (int i = first; i < n; ++i) {
    // Every frame but the innermost (backtrace's own caller) is a return address.
    out.push_back(symbols ? nameFrame(demangleFrameLine(symbols[i]), frames[i], i > 0) : std::string("?"));
  }
  std::free(symbols);
  return out;
}

std::vector<void*> callStackAddresses(int skip) {
  constexpr int kMaxFrames = 128;
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  int first = std::min(n, 1 + (skip > 0 ? skip : 0));  // this function's own frame is left out
  return std::vector<void*>(frames + first, frames + n);
}

std::string callStackText(const std::vector<void*>& frames) {
  if (frames.empty()) return {};
  char** symbols = ::backtrace_symbols(frames.data(), static_cast<int>(frames.size()));
  std::string text;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i) text += '\n';
    // Every frame is a return address: its caller's frame holds the call.
    text += symbols ? nameFrame(demangleFrameLine(symbols[i]), frames[i], true) : std::string("?");
  }
  std::free(symbols);
  return text;
}

std::string callStackText(int skip) {
  auto frames = callStackSymbols(skip + 1);
  std::string text;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i) text += '\n';
    text += frames[i];
  }
  return text;
}

}  // namespace os
