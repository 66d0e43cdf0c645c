/*
 * Maps each line outcome to a string literal, so callers own nothing.
 */
#include "engine/LineReport.h"

const char* LineOutcomeName(LineOutcome outcome) {
  switch (outcome) {
    case LineOutcome::kChange: return "change";
    case LineOutcome::kNone: return "none";
    case LineOutcome::kFail: return "fail";
    case LineOutcome::kRestart: return "restart";
    case LineOutcome::kOther: return "other";
    case LineOutcome::kConflict: return "conflict";
  }
  // Reached only by a value outside the enumerators; the result is never null.
  return "other";
}
