// Build-time tool: the pronunciation dictionary of an installed model cut
// down to the words its language model knows. Only those words can enter the
// decoder's search, but the model's own dictionary holds every one of its
// pronunciations, and loading them is a large part of the model's load.
//
//   zem-trim-dictionary LANGUAGE_MODEL DICTIONARY OUTPUT
//
// Writes OUTPUT (each line of DICTIONARY whose word, alternates "word(2)"
// included, is in the language model) and OUTPUT.source, the stamp of the
// two model files it was made from (dictionaryStamp) and of OUTPUT's own
// content (contentStamp), by which the program tells whether it still fits
// the installed model and is whole. Exit status 1 when a file
// cannot be read or written.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_set>

#include <err.h>
#include <logmath.h>
#include <ngram_model.h>

#include "speech/linux/locale_models.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zem-trim-dictionary LANGUAGE_MODEL DICTIONARY OUTPUT\n");
    return 2;
  }
  const std::string lmPath = argv[1], dictPath = argv[2], outPath = argv[3];
  err_set_logfp(nullptr);
  logmath_t* lmath = logmath_init(1.0001, 0, 0);
  ngram_model_t* lm = lmath ? ngram_model_read(nullptr, lmPath.c_str(), NGRAM_AUTO, lmath) : nullptr;
  if (lm == nullptr) {
    std::fprintf(stderr, "zem-trim-dictionary: cannot read the language model %s\n", lmPath.c_str());
    return 1;
  }
  std::unordered_set<std::string> words;
  const std::uint32_t unigrams = ngram_model_get_counts(lm)[0];
  for (std::uint32_t wid = 0; wid < unigrams; ++wid) {
    if (const char* word = ngram_word(lm, static_cast<std::int32_t>(wid))) words.insert(word);
  }
  ngram_model_free(lm);
  logmath_free(lmath);

  std::ifstream in(dictPath);
  if (!in) {
    std::fprintf(stderr, "zem-trim-dictionary: cannot read the dictionary %s\n", dictPath.c_str());
    return 1;
  }
  const std::string tmpPath = outPath + ".tmp";
  std::ofstream out(tmpPath);
  std::size_t kept = 0, all = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t end = line.find_first_of(" \t");
    if (end == std::string::npos || end == 0) continue;
    std::string word = line.substr(0, end);
    // "word(2)": an alternative pronunciation of word.
    if (const std::size_t paren = word.find('('); paren != std::string::npos && paren > 0 && word.back() == ')')
      word.resize(paren);
    ++all;
    if (words.count(word) == 0) continue;
    out << line << '\n';
    ++kept;
  }
  out.close();
  // The stamp says which model the dictionary beside it was cut from, so it
  // takes its place only after the dictionary has: a run that stops between
  // the two leaves an old stamp, which no longer matches, never a new stamp
  // beside an old dictionary.
  // The stamp also covers the trimmed dictionary's own content, so that a
  // copy damaged later is not loaded.
  const auto models = zem::speech::linux_backend::dictionaryStamp(lmPath, dictPath);
  const auto content = out ? zem::speech::linux_backend::contentStamp(tmpPath) : std::nullopt;
  const auto stamp = models && content ? std::optional<std::string>(*models + " " + *content) : std::nullopt;
  const std::string stampPath = outPath + ".source", stampTmpPath = stampPath + ".tmp";
  std::ofstream source(stampTmpPath);
  source << stamp.value_or("") << '\n';
  source.close();
  if (!out || !source || !stamp || std::rename(tmpPath.c_str(), outPath.c_str()) != 0 ||
      std::rename(stampTmpPath.c_str(), stampPath.c_str()) != 0) {
    std::fprintf(stderr, "zem-trim-dictionary: cannot write %s\n", outPath.c_str());
    return 1;
  }
  std::printf("zem-trim-dictionary: %zu of %zu pronunciations kept (%zu words in the language model)\n", kept, all,
              words.size());
  return 0;
}
