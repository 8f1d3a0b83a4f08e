#include "record/options.h"

#include "capture/publisher.h"
#include "capture/recordformats.h"
#include "core/linefacts.h"

#include <QCommandLineParser>

// In the order of their numbers, from 0: RecordSession passes the names on as a plain list, where
// the position is all that is left of the number.
const ModeChoice ModeChoices[3] = {
    {"oneshot", 0, "One Shot"},
    {"trigger", 1, "Ext. Trigger"},
    {"free", 2, "Free Running"},
};

namespace {

// A whole number within min..max, or the text naming the option and what
// it takes.
template <typename T>
QString ReadNumber(const QCommandLineParser &parser, const QString &name, int64_t min, int64_t max, const QString &takes,
                   std::optional<T> &value)
{
    if (!parser.isSet(name))
        return {};
    bool ok = false;
    const qlonglong number = parser.value(name).toLongLong(&ok);
    // Text after the digits, as in "12us", and numbers too large for 64 bits clear ok as well.
    if (!ok || number < min || number > max)
        return QString("--%1 takes %2, not \"%3\"").arg(name, takes, parser.value(name));
    // Safe to narrow only after the range check: a gain of 300 would otherwise become 44 in a
    // uint8_t.
    value = static_cast<T>(number);
    return {};
}

QString ReadMode(const QCommandLineParser &parser, std::optional<uint8_t> &mode)
{
    if (!parser.isSet("mode"))
        return {};
    for (const ModeChoice &choice : ModeChoices)
        if (parser.value("mode") == choice.word)
            mode = choice.number;
    // Relies on mode being empty on entry: still empty here means that no word matched. Case
    // counts, so "Free" is refused.
    return mode ? QString() : QString("--mode takes free, trigger or oneshot, not \"%1\"").arg(parser.value("mode"));
}

} // namespace

ParsedOptions ParseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Records every line of a line camera into FILE, with no display: " + RecordSuffixesText()
        + " by its extension.\n"
          "Ctrl+C, SIGTERM or SIGHUP ends the recording with whole files; a second one ends it at once.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"list", "Lists the cameras (index, product, serial) and ends."},
        {"camera", "The camera to record, by its index in the list or its serial number; the first by default.",
         "INDEX|SERIAL"},
        {"mode", "Sets the mode: free (running), trigger (external) or oneshot.", "MODE"},
        {"integration", "Sets the integration time in microseconds.", "US"},
        {"gain", "Sets the gain step, 0 to 31.", "STEP"},
        {"offset", "Sets the offset, -128 to 127.", "N"},
        {"lines", "Ends after N lines.", "N"},
        {"seconds", "Ends after T seconds.", "T"},
        {"publish", "Publishes the lines on ENDPOINT too, tcp://ADDRESS:PORT, e.g. tcp://127.0.0.1:5556 (PORT * for any free one; "
         "no authentication: anyone who reaches it may read).",
         "ENDPOINT"},
        {"replace", "Replaces the files of an earlier recording under FILE's name (for .png every part of it); "
         "without it they are left as they are and the recording does not start."},
        {{"q", "quiet"}, "Prints nothing but errors."},
    });
    parser.addPositionalArgument("FILE", "The recording, its format by its extension: " + RecordSuffixesText() + ".");

    ParsedOptions parsed;
    RecordOptions &options = parsed.options;
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (parser.isSet("help"))
        parser.showHelp(ExitDone);
    if (parser.isSet("version"))
        parser.showVersion();

    options.list = parser.isSet("list");
    options.quiet = parser.isSet("quiet");
    options.replace = parser.isSet("replace");
    options.camera = parser.value("camera");
    options.publish = parser.value("publish");
    std::optional<uint64_t> lines, seconds;
    const QString errors[] = {
        ReadMode(parser, options.mode),
        ReadNumber(parser, "integration", 1, UINT32_MAX, "a time in microseconds, 1 or more", options.integration),
        ReadNumber(parser, "gain", 0, int64_t(GainLabels.size()) - 1,
                   QString("a gain step from 0 to %1").arg(GainLabels.size() - 1), options.gain),
        ReadNumber(parser, "offset", -128, 127, "an offset from -128 to 127", options.offset),
        ReadNumber(parser, "lines", 1, INT64_MAX, "a number of lines, 1 or more", lines),
        ReadNumber(parser, "seconds", 1, INT64_MAX / 1000000, "a whole number of seconds, 1 or more", seconds),
    };
    for (const QString &error : errors)
        if (!error.isEmpty()) {
            parsed.error = error;
            return parsed;
        }
    options.lines = lines.value_or(0);
    options.seconds = seconds.value_or(0);
    if (options.lines && options.seconds)
        parsed.error = "--lines and --seconds: give one limit, not both";
    else if (parser.isSet("publish") && !IsTcpEndpoint(options.publish))
        parsed.error = QString("--publish takes tcp://ADDRESS:PORT, not \"%1\"").arg(options.publish);
    else if (options.list && !parser.positionalArguments().isEmpty())
        parsed.error = "--list takes no FILE";
    else if (!options.list && parser.positionalArguments().size() != 1)
        parsed.error = "one FILE is needed, ending in " + RecordSuffixesText() + " (--help tells more)";
    else if (!options.list && !FormatOfPath(parser.positionalArguments().constFirst()))
        parsed.error = QString("FILE ends in %1, not \"%2\"").arg(RecordSuffixesText(), parser.positionalArguments().constFirst());
    else if (!options.list)
        options.file = parser.positionalArguments().constFirst();
    return parsed;
}
