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

} // namespace

CommandOptions::CommandOptions(std::initializer_list<QCommandLineOption> options,
                               const Arguments &args, std::size_t maxArguments)
{
    m_parser.addOptions(options);
    m_parser.addHelpOption();

    QStringList list{QString::fromLatin1(kProgramName)}; // the parser skips the first
    for (const std::string &arg : args)
        list.append(QString::fromStdString(arg));
    if (!m_parser.parse(list))
        throw UsageError(m_parser.errorText().toStdString());
    const QStringList given = m_parser.positionalArguments();
    if (std::size_t(given.size()) > maxArguments)
        throw UsageError("Unexpected argument '" + given[qsizetype(maxArguments)].toStdString() +
                         "'.");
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

std::vector<std::string> CommandOptions::arguments() const
{
    return utf8(m_parser.positionalArguments());
}
