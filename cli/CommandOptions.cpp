#include "CommandOptions.h"

#include <QStringList>

namespace {

// Each byte read as one character: options are ASCII, so the parser tells
// options and arguments apart as well as ever, and every value and argument
// comes back byte for byte (a file's name need not be UTF-8).
QString fromBytes(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string toBytes(const QString &text)
{
    return text.toLatin1().toStdString();
}

} // namespace

CommandOptions::CommandOptions(std::initializer_list<QCommandLineOption> options,
                               const Arguments &args, std::size_t maxArguments)
{
    m_parser.addOptions(options);
    m_parser.addHelpOption();
    QStringList list{QString::fromLatin1(kProgramName)}; // the parser skips the first
    for (const std::string &arg : args)
        list.append(fromBytes(arg));
    if (!m_parser.parse(list))
        throw UsageError(toBytes(m_parser.errorText()));
    for (const QString &argument : m_parser.positionalArguments())
        m_arguments.push_back(toBytes(argument));
    if (m_arguments.size() > maxArguments)
        throw UsageError("Unexpected argument '" + m_arguments[maxArguments] + "'.");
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
    return toBytes(m_parser.value(QString::fromLatin1(name)));
}

std::vector<std::string> CommandOptions::values(const char *name) const
{
    std::vector<std::string> texts;
    for (const QString &text : m_parser.values(QString::fromLatin1(name)))
        texts.push_back(toBytes(text));
    return texts;
}

const std::vector<std::string> &CommandOptions::arguments() const
{
    return m_arguments;
}
