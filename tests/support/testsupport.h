#pragma once
// Test helpers: a sandbox home for every test, prompts answered from a script.
#include "core/shell/prompts.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Points HOME, the XDG folders and the settings store into a fresh temporary folder, so a test
// never touches the real user's settings or documents. Restores the environment when it goes.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    QString root() const { return m_dir.path(); }
    QString documents() const { return m_dir.path() + QStringLiteral("/Documents"); }
    // Documents + "/VoduveruDavora/"
    QString dataFolder() const;
    QString settingsFile() const;

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

// Answers questions from a script in order; when the script runs out, the default button.
class ScriptedPrompts : public Prompts {
public:
    struct Asked {
        Kind kind;
        QString text;
        Buttons buttons;
        Answer defaultAnswer;
        QString caption;
    };
    ScriptedPrompts();
    ~ScriptedPrompts() override;

    Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
               const QString& caption) override;

    QList<Answer> script;
    QList<Asked> asked;
    QStringList texts() const;
};

// Makes a file or folder unwritable while it lives, for every user: read-only permissions, and for
// the superuser (whom permissions do not stop) the file system's immutable flag. active() is false
// when the file system cannot do that (the test should then be skipped).
class Unwritable {
public:
    explicit Unwritable(const QString& path);
    ~Unwritable();
    bool active() const { return m_active; }

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_immutable = false;
    bool m_active = false;
};

// Runs SQL statements on a database file through a connection of its own (creating the file).
void execSql(const QString& file, const QStringList& statements);

// The first column of the first row a query returns, as a number; -1 when there is none.
qint64 queryScalar(const QString& file, const QString& sql);

// The outcome of a program run to its end.
struct ProgramRun {
    int exitCode = -1; // -1 when it crashed or did not end in time
    QString out;
    QString err;
};
ProgramRun runProgram(const QString& program, const QStringList& arguments, int timeoutMs = 120000);

// A log file of `records` sound long records of 1 March 2016, a second apart (12 bytes each).
QByteArray makeSoundLog(qint64 records);

// Writes a file with the given bytes, creating its folder.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
