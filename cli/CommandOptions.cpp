#include "CommandOptions.h"

#include "Latin1.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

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
                return "Unknown option '" + latin1FromText(list[count - 1].section(u'=', 0, 0)) +
                       "'.";
        }
    }
    return latin1FromText(parser.errorText());
}

// An option that the command line holds more than once and that may be given
// only once, or nothing. Its short and long names count as one.
std::optional<QCommandLineOption> repeated(const QCommandLineParser &parser,
                                           const QList<QCommandLineOption> &options,
                                           std::initializer_list<const char *> repeatable)
{
    const QStringList found = parser.optionNames();
    for (const QCommandLineOption &option : options) {
        const QStringList names = option.names();
        if (std::any_of(repeatable.begin(), repeatable.end(),
                        [&](const char *name) { return names.contains(QLatin1String(name)); }))
            continue;
        const auto given = std::count_if(found.begin(), found.end(),
                                         [&](const QString &name) { return names.contains(name); });
        if (given > 1)
            return option;
    }
    return std::nullopt;
}

// "--quiet (-q)": the option as --help names it.
std::string optionName(const QCommandLineOption &option)
{
    std::string longName;
    std::string shortName;
    for (const QString &name : option.names())
        (name.size() == 1 ? shortName : longName) = latin1FromText(name);
    if (longName.empty())
        return "-" + shortName;
    return "--" + longName + (shortName.empty() ? "" : " (-" + shortName + ")");
}

} // namespace

CommandOptions::CommandOptions(std::initializer_list<QCommandLineOption> options,
                               const Arguments &args, std::size_t maxArguments,
                               std::initializer_list<const char *> repeatable)
{
    const QList<QCommandLineOption> optionList(options);
    QStringList list{QString::fromLatin1(kProgramName)}; // the parser skips the first
    // Each byte read as one character: options are ASCII, so the parser tells
    // options and arguments apart as well as ever, and every value and argument
    // comes back byte for byte (a file's name need not be UTF-8).
    for (const std::string &arg : args)
        list.append(textFromLatin1(arg));
    if (!parse(m_parser, optionList, list))
        throw UsageError(refusal(m_parser, optionList, list));
    // A second value would silently take the first one's place.
    QList<QCommandLineOption> counted = optionList;
    counted.append(QCommandLineOption(QStringList{u"h"_s, u"help"_s}));
    if (const auto option = repeated(m_parser, counted, repeatable))
        throw UsageError(optionName(*option) + " is given twice.");
    for (const QString &argument : m_parser.positionalArguments())
        m_arguments.push_back(latin1FromText(argument));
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
    return latin1FromText(m_parser.value(QString::fromLatin1(name)));
}

std::vector<std::string> CommandOptions::values(const char *name) const
{
    std::vector<std::string> texts;
    for (const QString &text : m_parser.values(QString::fromLatin1(name)))
        texts.push_back(latin1FromText(text));
    return texts;
}

const std::vector<std::string> &CommandOptions::arguments() const
{
    return m_arguments;
}
