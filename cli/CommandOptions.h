#pragma once

#include "Usage.h"

#include <QCommandLineParser>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// A command's options, read with Qt's parser. Every command takes -h and
// --help; some take up to a few arguments besides (after "--" an argument may
// begin with a dash).
class CommandOptions {
public:
    // Throws UsageError for an unknown option, a missing value, an option given
    // twice (unless it is named in repeatable) or more than maxArguments
    // arguments. Fewer are the command's to refuse, after --help.
    CommandOptions(std::initializer_list<QCommandLineOption> options, const Arguments &args,
                   std::size_t maxArguments = 0,
                   std::initializer_list<const char *> repeatable = {});

    bool helpAsked() const;
    bool isSet(const char *name) const;
    // As given, byte for byte; nothing when the option is not given.
    std::optional<std::string> value(const char *name) const;
    // As given, every time the option is given, in order.
    std::vector<std::string> values(const char *name) const;
    // The arguments that are not options, in order, as given.
    const std::vector<std::string> &arguments() const;

private:
    QCommandLineParser m_parser;
    std::vector<std::string> m_arguments;
};
