#include "speech/linux/locale_models.h"

#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zem::speech::linux_backend {
namespace {

TEST(CanonicalLocale, NormalisesSeparatorsCaseAndEncodingSuffixes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"en-US", "en-US"},         {"en_US", "en-US"},       {"en-us", "en-US"},
      {"EN_us", "en-US"},         {"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"},
      {"zh-Hans-CN", "zh-Hans-CN"}, {"zh_hans_cn", "zh-Hans-CN"}, {"en", "en"},
      {"", std::nullopt},         {"e", std::nullopt},      {"english", std::nullopt},
      {"en-", std::nullopt},      {"1a-US", std::nullopt},  {"-US", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(canonicalLocale(input), expected) << input;
}

class ModelRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "zem-models.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void touch(const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative) << "x";
  }
  void installEnUs() {
    for (const char* f : {"en-us/en-us/mdef", "en-us/en-us/means", "en-us/en-us/variances",
                          "en-us/en-us/transition_matrices", "en-us/en-us/feat.params", "en-us/en-us.lm.bin",
                          "en-us/cmudict-en-us.dict"})
      touch(f);
  }
  std::string root_;
};

TEST_F(ModelRoot, EnglishFormsFindTheEnUsModelOtherLocalesNone) {
  installEnUs();
  for (const char* id : {"en-US", "en_US", "en-us", "en_US.UTF-8"}) {
    const auto model = modelForLocale(id, root_);
    ASSERT_TRUE(model.has_value()) << id;
    EXPECT_EQ(model->localeId, "en-US");
    EXPECT_EQ(model->acousticModel, root_ + "/en-us/en-us");
    EXPECT_EQ(model->languageModel, root_ + "/en-us/en-us.lm.bin");
    EXPECT_EQ(model->dictionary, root_ + "/en-us/cmudict-en-us.dict");
    EXPECT_TRUE(modelFilesPresent(*model));
  }
  for (const char* id : {"zh-CN", "en-GB", "de-DE", "en", "", "--check"})
    EXPECT_FALSE(modelForLocale(id, root_).has_value()) << id;
}

TEST_F(ModelRoot, NoFolderMeansNoModelAndAMissingFileMeansNotAvailable) {
  EXPECT_FALSE(modelForLocale("en-US", root_).has_value());
  touch("en-us/en-us/mdef");
  const auto partial = modelForLocale("en-US", root_);
  ASSERT_TRUE(partial.has_value());
  EXPECT_FALSE(modelFilesPresent(*partial));
  installEnUs();
  std::filesystem::remove(root_ + "/en-us/cmudict-en-us.dict");
  EXPECT_FALSE(modelFilesPresent(*modelForLocale("en-US", root_)));
}

// The trimmed dictionary is loaded only while its stamp names the model's
// files as they are and the trimmed file's own content; in every other case
// the model's own.
TEST_F(ModelRoot, TheTrimmedDictionaryOnlyWhileItFitsTheInstalledModel) {
  installEnUs();
  const auto model = modelForLocale("en-US", root_);
  ASSERT_TRUE(model.has_value());
  const std::string trimmedDir = root_ + "/share";
  const std::string trimmed = trimmedDir + "/en-us.dict";
  const auto write = [](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  };
  // The stamp the build writes for the files as they are now.
  const auto stampNow = [&] {
    return *dictionaryStamp(model->languageModel, model->dictionary) + " " + *contentStamp(trimmed);
  };

  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "nothing trimmed";
  EXPECT_EQ(dictionaryToLoad(*model, ""), model->dictionary) << "no folder";
  write(trimmed, "a AH\n");
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "no stamp";
  write(trimmed + ".source", stampNow() + "\n");
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), trimmed) << "made from these files";
  EXPECT_EQ(dictionaryToLoad(*model, ""), model->dictionary) << "no folder";
  write(trimmed + ".source", *dictionaryStamp(model->languageModel, model->dictionary) + "\n");
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "a stamp without the content";

  // The trimmed copy damaged after it was made: same size, other bytes; cut.
  for (const char* damaged : {"a AX\n", "a A"}) {
    write(trimmed, "a AH\n");
    write(trimmed + ".source", stampNow() + "\n");
    write(trimmed, damaged);
    EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "trimmed copy now " << damaged;
  }
  write(trimmed, "a AH\n");
  write(trimmed + ".source", stampNow() + "\n");
  ASSERT_EQ(dictionaryToLoad(*model, trimmedDir), trimmed);

  // Another dictionary installed under the same name (other size).
  write(model->dictionary, "xy");
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "the model's dictionary changed";
  write(trimmed + ".source", stampNow() + "\n");
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), trimmed);
  write(model->languageModel, "another language model");
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "the language model changed";
  write(trimmed + ".source", stampNow() + "\n");
  std::filesystem::remove(trimmed);
  EXPECT_EQ(dictionaryToLoad(*model, trimmedDir), model->dictionary) << "trimmed file gone";
  EXPECT_FALSE(dictionaryStamp(root_ + "/none", model->dictionary).has_value());
  EXPECT_FALSE(contentStamp(root_ + "/none").has_value());
}

// The content stamp tells apart files of one size.
TEST(ContentStamp, SizeAndHashOfTheBytes) {
  const std::string dir = std::filesystem::temp_directory_path() / ("zem-stamp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<std::string> contents = {"", "a", "b", "ab", "ba", std::string(70000, 'x'), std::string(70000, 'x') + "y"};
  std::vector<std::string> stamps;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string path = dir + "/" + std::to_string(i);
    std::ofstream(path, std::ios::binary) << contents[i];
    const auto stamp = contentStamp(path);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->substr(0, stamp->find(' ')), std::to_string(contents[i].size()));
    EXPECT_EQ(contentStamp(path), stamp) << "the same file twice";
    for (const auto& other : stamps) EXPECT_NE(*stamp, other) << "content " << i;
    stamps.push_back(*stamp);
  }
  std::filesystem::remove_all(dir);
}

TEST(UserLocale, FirstSetOfLcAllLcMessagesLangWithCAndPosixAsEnglish) {
  using Env = std::map<std::string, std::string>;
  const std::vector<std::pair<Env, std::string>> cases = {
      {{}, "en-US"},
      {{{"LANG", "C"}}, "en-US"},
      {{{"LANG", "POSIX"}}, "en-US"},
      {{{"LANG", "C.UTF-8"}}, "en-US"},
      {{{"LANG", "C.utf8"}}, "en-US"},
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "fr-FR"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "en_US.UTF-8"}}, "en-US"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, "de-DE"},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, "en-US"},
  };
  for (const auto& c : cases) {
    const Env& env = c.first;
    auto get = [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(userLocale(get), c.second) << ::testing::PrintToString(env);
  }
}

}  // namespace
}  // namespace zem::speech::linux_backend
