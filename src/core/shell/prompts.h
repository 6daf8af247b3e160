#pragma once
// Core code never opens a dialog: it asks through this interface. The desktop program
// answers with modal message boxes, the command-line tool from its options, tests from a script.
#include <QString>

class Prompts {
public:
    enum class Kind { Plain, Information, Warning, Error, Confirmation };
    enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };
    enum class Answer { Ok, Cancel, Yes, No, Retry };

    virtual ~Prompts() = default;
    // Shows one modal message; returns the button pressed (the default one when none could be).
    virtual Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
                       const QString& caption = QString()) = 0;

    void message(const QString& text) { ask(Kind::Plain, text, Buttons::Ok, Answer::Ok); }
    void information(const QString& text) { ask(Kind::Information, text, Buttons::Ok, Answer::Ok); }
    void warning(const QString& text) { ask(Kind::Warning, text, Buttons::Ok, Answer::Ok); }
    void error(const QString& text) { ask(Kind::Error, text, Buttons::Ok, Answer::Ok); }
    // True on OK.
    bool confirm(Kind kind, const QString& text, Answer defaultAnswer) {
        return ask(kind, text, Buttons::OkCancel, defaultAnswer) == Answer::Ok;
    }
    // True on Yes.
    bool yesNo(const QString& text, Answer defaultAnswer = Answer::No) {
        return ask(Kind::Confirmation, text, Buttons::YesNo, defaultAnswer) == Answer::Yes;
    }

    // The prompts of the calling thread; never null. A thread that set its own (a worker that asks
    // through the window's thread) gets those, every other thread the program-wide ones (a silent
    // one that answers the default is there until set).
    static Prompts& instance();
    static void setInstance(Prompts* prompts);
    // Prompts for the calling thread only; null returns it to the program-wide ones.
    static void setThreadInstance(Prompts* prompts);
};

// Answers every question with its default button and shows nothing.
class SilentPrompts : public Prompts {
public:
    Answer ask(Kind, const QString&, Buttons, Answer defaultAnswer, const QString&) override {
        return defaultAnswer;
    }
};
