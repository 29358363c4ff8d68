// Which installed PocketSphinx model serves a locale.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zem::speech::linux_backend {

// The files of one installed model.
struct SpeechModel {
  std::string localeId;       // the recognizer's own identifier, e.g. "en-US"
  std::string directory;      // the model folder
  std::string acousticModel;  // folder of the acoustic model (-hmm)
  std::string languageModel;  // binary n-gram file (-lm)
  std::string dictionary;     // pronunciation dictionary (-dict)
};

// "en_US.UTF-8", "en-us", "EN_us@euro" -> "en-US"; language lower case,
// region upper case, script or variant parts kept as given. Nothing for an
// empty identifier or one whose language part is not 2-3 ASCII letters.
std::optional<std::string> canonicalLocale(const std::string& id);

// The model for a locale under modelRoot (Debian's is /usr/share/pocketsphinx/model),
// when its folder is installed. Reads only the file system's directory entries.
std::optional<SpeechModel> modelForLocale(const std::string& localeId, const std::string& modelRoot);

// All files of the model are there and readable.
bool modelFilesPresent(const SpeechModel& model);

// The user's language for messages: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, "C" and "POSIX" (and no setting at all) read as
// en-US. getEnv is getenv in the program.
std::string userLocale(const std::function<const char*(const char*)>& getEnv);

}  // namespace zem::speech::linux_backend
