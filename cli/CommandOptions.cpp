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

// The command's options and --help on the parser; false when it refuses the list.
bool parse(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
           const QStringList &list)
{
    parser.addOptions(options);
    parser.addHelpOption();
    return parser.parse(list);
}

// Why the parser refused the command line. Qt's parser names an unknown option
// without its dashes or its value ("outptu" for "--outptu=x", the letters j, s,
// o, n for "-json"); the user is told the option as typed: the first argument up
// to which the command line holds an unknown option (an argument may also be the
// value of the option before it).
std::string refusal(const QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                    const QStringList &list)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        for (qsizetype count = 2; count <= list.size(); ++count) {
            QCommandLineParser prefix;
            parse(prefix, options, list.first(count));
            if (!prefix.unknownOptionNames().isEmpty())
                return "Unknown option '" + toBytes(list[count - 1].section(u'=', 0, 0)) + "'.";
        }
    }
    return toBytes(parser.errorText());
}

} // namespace

CommandOptions::CommandOptions(std::initializer_list<QCommandLineOption> options,
                               const Arguments &args, std::size_t maxArguments)
{
    const QList<QCommandLineOption> optionList(options);
    QStringList list{QString::fromLatin1(kProgramName)}; // the parser skips the first
    for (const std::string &arg : args)
        list.append(fromBytes(arg));
    if (!parse(m_parser, optionList, list))
        throw UsageError(refusal(m_parser, optionList, list));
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
