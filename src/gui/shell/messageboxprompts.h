#pragma once
// Answers the program's questions with real modal message boxes carrying their exact texts.
#include "core/shell/prompts.h"

class MessageBoxPrompts : public Prompts {
public:
    Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
               const QString& caption) override;
};
