// The driver's script: one step per line (or per ';' in one line), words separated by blanks,
// blanks inside double quotes kept in the word, a line starting with '#' or a " # " ending it
// as a comment. "repeat N" ... "end" runs the
// steps between them N times.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace e2e {

struct Step
{
    QString command;   // first word
    QStringList args;  // the other words, quotes kept inside selectors, removed elsewhere
    int timeoutMs = -1; // "timeout=MS" among the words; -1 when not given
    QString text;      // the step as written, for the report
    int line = 0;      // 1-based line of the script
};

struct Script
{
    QVector<Step> steps;
    QString error; // empty when the whole text parsed
};

// Splits a line into words; double quotes group blanks and stay in the word.
QStringList splitWords(const QString& line);
// Removes the outer double quotes of a word.
QString unquote(const QString& word);

// Parses the script and unrolls its repeat blocks, so the runner walks a flat list.
Script parseScript(const QString& text);

} // namespace e2e
