#pragma once

#include "Usage.h"

#include <QCommandLineParser>

#include <initializer_list>
#include <optional>
#include <string>

// A command's options, read with Qt's parser. Every command takes -h and
// --help; none takes arguments other than options.
class CommandOptions {
public:
    // Throws UsageError for an unknown option, a missing value or an argument.
    CommandOptions(std::initializer_list<QCommandLineOption> options, const Arguments &args);

    bool helpAsked() const;
    bool isSet(const char *name) const;
    // UTF-8; nothing when the option is not given.
    std::optional<std::string> value(const char *name) const;

private:
    QCommandLineParser m_parser;
};
