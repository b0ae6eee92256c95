#include "CommandOptions.h"

#include <QStringList>

CommandOptions::CommandOptions(std::initializer_list<QCommandLineOption> options,
                               const Arguments &args)
{
    m_parser.addOptions(options);
    m_parser.addHelpOption();

    QStringList list{QString::fromLatin1(kProgramName)}; // the parser skips the first
    for (const std::string &arg : args)
        list.append(QString::fromStdString(arg));
    if (!m_parser.parse(list))
        throw UsageError(m_parser.errorText().toStdString());
    const QStringList extra = m_parser.positionalArguments();
    if (!extra.isEmpty())
        throw UsageError("Unexpected argument '" + extra.front().toStdString() + "'.");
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
