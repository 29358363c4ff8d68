/*
 * Turns a locale identifier into the paths of an installed model and picks the dictionary file to
 * load with it. Identifiers are normalised first and then compared with a fixed table, and the
 * disk is looked at only after a match. A trimmed dictionary replaces the model's own only when
 * the stamp line recorded beside it equals one computed afresh, and every doubt falls back to the
 * model's own. No state is kept between calls, so each answer reflects the file system at that
 * moment.
 */
#include "speech/linux/locale_models.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zem::speech::linux_backend {
namespace {

// Locales with a known PocketSphinx model layout: the folder below the model
// root and the file names inside it (Debian's pocketsphinx-en-us package).
struct KnownModel {
  const char* localeId;
  const char* folder;
  const char* acoustic;
  const char* languageModel;
  const char* dictionary;
};
constexpr std::array<KnownModel, 1> kKnownModels{{
    {"en-US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict"},
}};

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool isReadableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}
// True for an empty string, so callers test the length as well. The 0x80 limit keeps the answer
// ASCII whatever letters the C locale adds.
bool allAlpha(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isalpha(c) || c >= 0x80) return false;
  return true;
}
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> canonicalLocale(const std::string& id) {
  // Without a "." or "@" the search gives npos and the whole identifier is kept.
  std::string s = id.substr(0, id.find_first_of(".@"));
  for (auto& c : s)
    if (c == '_') c = '-';
  std::string out;
  std::size_t start = 0;
  int part = 0;
  // The <= matters: in "en-" start reaches 3, the size, and the extra round sees an empty piece
  // and rejects it. An empty identifier likewise gets one round and fails the length test.
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find('-', start), s.size());
    std::string piece = s.substr(start, end - start);
    if (part == 0) {
      if (piece.size() < 2 || piece.size() > 3 || !allAlpha(piece)) return std::nullopt;
      out = lower(piece);
    } else {
      if (piece.empty()) return std::nullopt;
      // A two-letter region is upper case (US); a script is title case (Hans).
      if (piece.size() == 2 && allAlpha(piece)) {
        piece = upper(piece);
      } else if (piece.size() == 4 && allAlpha(piece)) {
        piece = lower(piece);
        piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
      }
      out += "-" + piece;
    }
    ++part;
    start = end + 1;
  }
  return out;
}

std::optional<SpeechModel> modelForLocale(const std::string& localeId, const std::string& modelRoot) {
  const auto canonical = canonicalLocale(localeId);
  if (!canonical) return std::nullopt;
  for (const auto& known : kKnownModels) {
    // The match is exact after normalising: "EN_us" finds en-US, while "en" or "en-GB" finds
    // nothing.
    if (*canonical != known.localeId) continue;
    SpeechModel model;
    model.localeId = known.localeId;
    model.directory = modelRoot + "/" + known.folder;
    // Only the folder is tested here; the files in it are modelFilesPresent's job.
    if (!isDirectory(model.directory)) return std::nullopt;
    model.acousticModel = model.directory + "/" + known.acoustic;
    model.languageModel = model.directory + "/" + known.languageModel;
    model.dictionary = model.directory + "/" + known.dictionary;
    return model;
  }
  return std::nullopt;
}

bool modelFilesPresent(const SpeechModel& model) {
  if (!isDirectory(model.acousticModel)) return false;
  for (const char* part : {"/mdef", "/means", "/variances", "/transition_matrices", "/feat.params"})
    if (!isReadableFile(model.acousticModel + part)) return false;
  return isReadableFile(model.languageModel) && isReadableFile(model.dictionary);
}

std::optional<std::string> dictionaryStamp(const std::string& languageModel, const std::string& dictionary) {
  std::string stamp;
  for (const std::string* path : {&languageModel, &dictionary}) {
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Sizes 10 and 20 give a line like "10 1700.5 20 1800.0". The nanoseconds are not padded,
    // which is enough because stamps are compared only as text.
    stamp += (stamp.empty() ? "" : " ") + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec);
  }
  return stamp;
}

std::optional<std::string> contentStamp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::uint64_t hash = 14695981039346656037ULL;
  std::uint64_t size = 0;
  char chunk[65536];
  // A last chunk shorter than the buffer makes read fail with gcount above zero, so it still has
  // to be hashed: 70000 bytes come as 65536 and then 4464.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    const auto n = static_cast<std::size_t>(file.gcount());
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 1099511628211ULL;
    size += n;
  }
  // Reaching the end also sets the fail bit; only bad() tells a real read error from it.
  if (file.bad()) return std::nullopt;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(size) + " " + hex;
}

std::string dictionaryToLoad(const SpeechModel& model, const std::string& trimmedDir) {
  if (trimmedDir.empty()) return model.dictionary;
  const std::string trimmed =
      trimmedDir + "/" + std::filesystem::path(model.directory).filename().string() + ".dict";
  std::ifstream source(trimmed + ".source");
  std::string made;
  if (!std::getline(source, made) || !isReadableFile(trimmed)) return model.dictionary;
  const auto now = dictionaryStamp(model.languageModel, model.dictionary);
  // The cheap comparison comes first, so the trimmed file is read and hashed only when the model's
  // files still match. The added space stops a stamp ending in 12 from matching one ending in 123.
  if (!now || made.rfind(*now + " ", 0) != 0) return model.dictionary;
  const auto content = contentStamp(trimmed);
  return content && made == *now + " " + *content ? trimmed : model.dictionary;
}

std::string installedDataDir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty result makes dictionaryToLoad use the model's own dictionary.
  if (error) return "";
  return (exe.parent_path().parent_path() / "share" / "zem-helpers").string();
}

std::string userLocale(const std::function<const char*(const char*)>& getEnv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getEnv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string v(value);
    // Tested before canonicalLocale, which would refuse the one-letter "C".
    if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) return "en-US";
    // A value that cannot be normalised is returned as it stands, and later variables are not
    // tried; modelForLocale then finds no model for it.
    return canonicalLocale(v).value_or(v);
  }
  return "en-US";
}

}  // namespace zem::speech::linux_backend
