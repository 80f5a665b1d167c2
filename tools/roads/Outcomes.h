#pragma once
// The outcomes with words of the app's kinds of action (check 4, docs/roads.md): for each kind, the
// words the app tells the courier with (its successes, refusals and "not made"), as the app itself
// defines them, and what the service carries out for a kind. Outcomes.cpp is the one place of the
// tester that reads the app's words (its headers' constants): when the app gathers them into one table
// of its own, only that file follows it.
#include <string>
#include <utility>
#include <vector>

namespace roads {

struct OutcomeWords {
  std::string kind;     // the app's kind ("withdrawal", "grab", "cancel", ...)
  std::string outcome;  // "done" (a success), or the kind's refusal or "not made" outcome
  std::string words;    // what the courier is told
  bool prefix = false;  // the words begin the text (a number or reason follows)
  bool success() const { return outcome == "done"; }
};

struct KindCarriedOut {
  std::string kind;
  std::vector<std::string> apis;  // the APIs whose carrying-out for him is one of it done
  std::string subjectHas;         // a field its subject must hold (empty: any)
  bool byLedger = false;          // counted by his ledger's rows instead (the withdrawal)
  // The page that tells one left untold, opened once the day settled ("wallet", "my orders",
  // "profile"); empty: no end-of-day count (a count of its APIs that need not mean it was done).
  std::string pageAtEnd;
  std::string verdict = "ok";  // the service's verdict that counts (a refusal: "failed CODE")
  std::string outcome = "done";  // the outcome owed for it
  bool stillOpen = false;        // owed at the end only while its group's order is still open for him
};

// Every outcome with words of every kind.
const std::vector<OutcomeWords>& outcomeWords();
// How the service's record tells that a kind was done for a courier.
const std::vector<KindCarriedOut>& kindsCarriedOut();
// The outcome whose words `text` is (nullptr: none).
const OutcomeWords* outcomeOfText(const std::string& text);
// The outcomes one view's text tells, in order: the text's own, or else each of its lines that is an
// outcome's words (my orders tells the outcomes settled together in one toast, one a line: each is a
// telling of its own). With the index of its line (0: the whole text).
std::vector<std::pair<const OutcomeWords*, int>> outcomesOfView(const std::string& text);

}  // namespace roads
