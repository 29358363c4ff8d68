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

// What a trimmed dictionary was made from: the sizes and modification times
// of the language model and the dictionary, as one line of text; nothing
// when either cannot be read.
std::optional<std::string> dictionaryStamp(const std::string& languageModel, const std::string& dictionary);

// A file's own content as text: its size and a 64-bit FNV-1a hash of its
// bytes; nothing when it cannot be read.
std::optional<std::string> contentStamp(const std::string& path);

// The dictionary to load with the model: the one trimmed to its language
// model's words at build time (trimmedDir/<model folder>.dict) when its
// stamp (the same path with ".source" added) names the model's files as
// they are now and the trimmed dictionary's own content (dictionaryStamp,
// then contentStamp), else the model's own. A trimmed copy damaged after
// it was made is never loaded.
std::string dictionaryToLoad(const SpeechModel& model, const std::string& trimmedDir);

// Where the build and the installation put the trimmed dictionaries: the
// folder share/zem-helpers beside the running program's bin folder.
std::string installedDataDir();

// The user's language for messages: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, "C", "C.<encoding>" (C.UTF-8) and "POSIX" (and no
// setting at all) read as en-US. getEnv is getenv in the program.
std::string userLocale(const std::function<const char*(const char*)>& getEnv);

}  // namespace zem::speech::linux_backend
