#include "CommandOptions.h"

#include <QStringList>

namespace {

std::vector<std::string> utf8(const QStringList &list)
{
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const QString &text : list)
        texts.push_back(text.toStdString());
    return texts;
}

void addOptions(QCommandLineParser &parser, std::initializer_list<QCommandLineOption> options)
{
    parser.addOptions(options);
    parser.addHelpOption();
}

template <typename Decode>
QStringList commandLine(const Arguments &args, Decode decode)
{
    QStringList list{QString::fromLatin1(kProgramName)}; // the parser skips the first
    for (const std::string &arg : args)
        list.append(decode(arg));
    return list;
}

} // namespace

CommandOptions::CommandOptions(std::initializer_list<QCommandLineOption> options,
                               const Arguments &args, std::size_t maxArguments)
{
    addOptions(m_parser, options);
    if (!m_parser.parse(commandLine(args, QString::fromStdString)))
        throw UsageError(m_parser.errorText().toStdString());
    const QStringList given = m_parser.positionalArguments();
    if (std::size_t(given.size()) > maxArguments)
        throw UsageError("Unexpected argument '" + given[qsizetype(maxArguments)].toStdString() +
                         "'.");

    // A file's name need not be UTF-8, so the arguments are kept byte for byte.
    // Read one character a byte, the same words are options and arguments:
    // the parser tells them apart by ASCII alone.
    QCommandLineParser asBytes;
    addOptions(asBytes, options);
    asBytes.parse(commandLine(args, [](const std::string &arg) {
        return QString::fromLatin1(arg.data(), qsizetype(arg.size()));
    }));
    for (const QString &argument : asBytes.positionalArguments())
        m_arguments.push_back(argument.toLatin1().toStdString());
}

bool CommandOptions::helpAsked() const
{
    return m_parser.isSet(QStringLiteral("help"));
}

bool CommandOptions::isSet(const char *name) const
{
    return m_parser.isSet(QString::fromLatin1(name));
}

std::optional<std::string> CommandOptions::value(const char *name) const
{
    if (!isSet(name))
        return std::nullopt;
    return m_parser.value(QString::fromLatin1(name)).toStdString();
}

std::vector<std::string> CommandOptions::values(const char *name) const
{
    return utf8(m_parser.values(QString::fromLatin1(name)));
}

const std::vector<std::string> &CommandOptions::arguments() const
{
    return m_arguments;
}
