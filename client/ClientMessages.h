// The one way the client core talks to the user: show information, show an error, ask a
// yes/no question. The core holds no widgets; the GUI implements this with its dialogs,
// console programs with ConsoleMessages, tests with ScriptedMessages.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace client {

class TMessages {
 public:
  virtual ~TMessages() = default;
  virtual void ShowInformation(std::string_view text) = 0;
  virtual void ShowError(std::string_view text) = 0;
  // True for yes.
  virtual bool AskYesNo(std::string_view question) = 0;
};

// Information goes to out, errors to err, each as one line. A question is written to out
// with " (j/n) " and answered by the next line of in: "j", "ja", "y" or "yes" (any case) is
// yes; anything else, and the end of input, is no.
class ConsoleMessages : public TMessages {
 public:
  ConsoleMessages(std::FILE* in = stdin, std::FILE* out = stdout, std::FILE* err = stderr)
      : in_(in), out_(out), err_(err) {}
  void ShowInformation(std::string_view text) override;
  void ShowError(std::string_view text) override;
  bool AskYesNo(std::string_view question) override;

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

// A test double: records every message in order and answers questions from a script.
class ScriptedMessages : public TMessages {
 public:
  enum class Kind { kInformation, kError, kQuestion };
  struct Shown {
    Kind kind;
    std::string text;
    bool operator==(const Shown&) const = default;
  };

  // The answers of the next questions, in order; a question beyond the script is answered
  // with the default answer (no, unless set) and counted in Unscripted().
  void Answer(bool yes) { answers_.push_back(yes); }
  void SetDefaultAnswer(bool yes) { default_answer_ = yes; }

  void ShowInformation(std::string_view text) override;
  void ShowError(std::string_view text) override;
  bool AskYesNo(std::string_view question) override;

  const std::vector<Shown>& All() const { return shown_; }
  // The texts of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const;
  size_t Count(Kind kind) const { return Texts(kind).size(); }
  int Unscripted() const { return unscripted_; }
  void Clear() { shown_.clear(); }

 private:
  std::vector<Shown> shown_;
  std::deque<bool> answers_;
  bool default_answer_ = false;
  int unscripted_ = 0;
};

}  // namespace client
