/*
 * Carries out the message calls in two ways: over C streams, where each text is flushed as it is
 * written and a typed line is trimmed and lower-cased before it is judged, and in memory, where
 * calls append to one list and answers leave a queue from the front.
 */
#include "client/ClientMessages.h"

#include <cctype>

namespace client {

namespace {

void WriteLine(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

// White space at both ends is dropped, so " Ja\r" from a CRLF line still counts as yes. The casts
// to unsigned char keep bytes above 0x7F valid for isspace and tolower.
bool IsYes(std::string answer) {
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
    answer.pop_back();
  size_t start = 0;
  while (start < answer.size() && std::isspace(static_cast<unsigned char>(answer[start])))
    ++start;
  answer.erase(0, start);
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
}

}  // namespace

void ConsoleMessages::ShowInformation(std::string_view text) { WriteLine(out_, text); }

void ConsoleMessages::ShowError(std::string_view text) { WriteLine(err_, text); }

bool ConsoleMessages::AskYesNo(std::string_view question) {
  std::fwrite(question.data(), 1, question.size(), out_);
  std::fputs(" (j/n) ", out_);
  // The prompt ends without a newline, so a line-buffered stream would hold it back while the user
  // is awaited.
  std::fflush(out_);
  std::string line;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
  // A last line without a newline still counts: "j" followed by the end of input is a yes.
  if (line.empty() && c == EOF) return false;
  return IsYes(line);
}

void ScriptedMessages::ShowInformation(std::string_view text) {
  shown_.push_back({Kind::kInformation, std::string(text)});
}

void ScriptedMessages::ShowError(std::string_view text) {
  shown_.push_back({Kind::kError, std::string(text)});
}

bool ScriptedMessages::AskYesNo(std::string_view question) {
  shown_.push_back({Kind::kQuestion, std::string(question)});
  if (answers_.empty()) {
    ++unscripted_;
    return default_answer_;
  }
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

std::vector<std::string> ScriptedMessages::Texts(Kind kind) const {
  std::vector<std::string> out;
  for (const Shown& s : shown_)
    if (s.kind == kind) out.push_back(s.text);
  return out;
}

}  // namespace client
