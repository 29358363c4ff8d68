// Recognition results: "partial" lines, and the session's end when the
// recogniser finishes or fails.
#pragma once

#include <optional>

#include "speech/services.h"

namespace zem::speech {

struct Session;

// Turns one report of the recogniser into the host's view of the
// transcript. Runs on stateQueue.
void handleResult(Session& session, const std::optional<RecognitionResult>& result,
                  const std::optional<RecognitionError>& error);

// The handler given to the recognition task: posts each report to
// stateQueue and returns.
ResultHandler makeResultHandler(Session& session);

}  // namespace zem::speech
