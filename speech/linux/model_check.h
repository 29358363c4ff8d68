// A look at an acoustic model's files before PocketSphinx reads them.
//
// The library trusts the model definition (mdef) and the senone dump
// (sendump): it takes their counts as they are and indexes its tables with
// the numbers inside, so a file cut short or garbled makes it read past its
// arrays and die by a signal in the middle of decoding, where nothing can
// turn that into an answer. The files it checks itself (the Gaussian
// parameters and the transition matrices carry a checksum; feat.params and
// noisedict are parsed as text) are left to it. This check reads the two
// files whole and holds every count and every index in them against the
// sizes they declare and against each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zem::speech::linux_backend {

// What is wrong with the acoustic model in the folder, as a short text
// naming the file ("mdef: ..."), or nothing when the decoder may read it.
// A model without a sendump (not every model has one) is checked without it.
std::optional<std::string> acousticModelProblem(const std::string& folder);

// A model definition in either of the library's forms: the binary one
// ("BMDF", either byte order) or the text one ("0.3").
struct DefinitionCheck {
  std::optional<std::string> problem;  // none: the decoder may read it
  long long senones = 0;               // how many it declares, when sound
};
DefinitionCheck checkModelDefinition(std::string_view mdef);

// A senone dump whose mixture weights are for the given number of senones.
std::optional<std::string> senoneDumpProblem(std::string_view sendump, long long senones);

}  // namespace zem::speech::linux_backend
