// pelnora-cli: one command per device function, over a serial port or the built-in simulator.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Platform.h"
#include "link/DataFormats.h"
#include "link/LineSpeeds.h"
#include "link/StandardDescriptors.h"
#include "link/Version.h"

namespace {

// Where ports and the library are on this system, for the help.
#ifdef _WIN32
const char kPortExample[] = "COM1";
// The Windows default is shown as text, with the variable left unexpanded. The note only ends the
// sentence in the library footer.
const char kLibraryDefault[] = "%LOCALAPPDATA%\\Velmarin\\Pelnora\\library.sqlite";
const char kLibraryDefaultNote[] = ".\n";
#else
const char kPortExample[] = "/dev/ttyUSB0";
// kLibraryDefault appears in both the --library help and the library footer. The note, used only
// in the footer, covers XDG_DATA_HOME being unset.
const char kLibraryDefault[] = "$XDG_DATA_HOME/Velmarin/Pelnora/library.sqlite";
const char kLibraryDefaultNote[] = " (~/.local/share, если не задан).\n";
#endif

using cli::Invocation;

// This text heads the main help, above the options.
const char kDescription[] =
    "Обслуживает навигационный прибор на последовательной линии (8N1, тайм-ауты 1000 мс).\n"
    "Параметры можно указывать до и после команды; у каждой команды своя справка:\n"
    "pelnora-cli КОМАНДА --help.";

// These are the exit codes for the main help's footer. They match kExitOk, kExitFailed, kExitUsage
// and kExitIncomplete, and 128 plus the signal number for 129, 130 and 143.
const char kExitCodes[] =
    "Коды завершения:\n"
    "  0    успешно\n"
    "  1    отказ прибора или линии, прибор не подтвердил, ввод отклонён, ничего не\n"
    "       удалось записать или не удалось записать в стандартный вывод\n"
    "  2    ошибка в командной строке\n"
    "  3    download завершилась, но хотя бы один выбранный трек не попал в файл\n"
    "       (контрольная сумма, остановка, отказ линии после сохранённых треков)\n"
    "  129, 130, 143\n"
    "       после сигнала SIGHUP, SIGINT (Ctrl-C), SIGTERM: полученные целиком треки записаны";

const char kJsonHelp[] =
    "--json: один документ JSON на стандартный вывод вместо текста (сообщения остаются в\n"
    "стандартном потоке ошибок).";

// What CLI11 refuses, said in Russian; the option names are its own. commandGiven: a command
// word was recognised before the refusal.
std::string ParseErrorText(const CLI::ParseError& e, bool commandGiven) {
    // The CLI11 message is split at its first colon: head is the text before it, and tail is the
    // text after the colon and one following character. For example, "X: a b" gives head "X" and
    // tail "a b". With no colon, head is the whole message and tail is empty.
    const std::string what = e.what();
    const auto colon = what.find(':');
    const std::string head = colon == std::string::npos ? what : what.substr(0, colon);
    const std::string tail = colon == std::string::npos ? std::string() : what.substr(colon + 2);
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // If no command word was recognised and the extra text does not start with '-', its first
        // word is taken as the unknown command. For example, tail "frob 3" reports the command
        // "frob".
        if (!commandGiven && !tail.empty() && tail[0] != '-') {
            return "неизвестная команда \"" + tail.substr(0, tail.find(' ')) + "\"";
        }
        return "неизвестный параметр или лишний аргумент: " + tail;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // For a missing value, head holds the option's name as CLI11 wrote it.
        return "параметру " + head + " нужно значение";
    }
    // Every other parse error gets the same general message.
    return "неверная командная строка";
}

// This replaces CLI11's section labels with Russian ones and sets one help-flag wording. It also
// puts every option added after this call into one group, since option_defaults applies to options
// created later.
void RussianHelp(CLI::App& app) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "Использование");
    formatter->label("OPTIONS", "ПАРАМЕТРЫ");
    formatter->label("SUBCOMMAND", "КОМАНДА");
    formatter->label("SUBCOMMANDS", "КОМАНДЫ");
    formatter->label("Positionals", "Аргументы");
    formatter->label("REQUIRED", "обязательно");
    formatter->label("Needs", "требует");
    formatter->label("Excludes", "исключает");
    formatter->column_width(34);
    app.formatter(formatter);
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", "показать справку и выйти");
}

// Command appends this note to each command's footer, since fallthrough accepts these options
// after the command word too.
const char kCommonOptions[] =
    "Общие параметры (--port, --baud, --simulate, --trace) можно указывать до и после "
    "команды,\nсм. pelnora-cli --help.";

// A command with its one-line summary; details (when given) stand below its own help.
CLI::App* Command(CLI::App& app, const char* name, const char* summary, const char* details) {
    // Every command goes in one help group. Its footer is the details, a blank line, then the
    // common-options note, or the note alone when details is null.
    CLI::App* command = app.add_subcommand(name, summary);
    command->group("Команды");
    command->set_help_flag("-h,--help", "показать справку по команде и выйти");
    command->footer(details == nullptr ? std::string(kCommonOptions)
                                       : std::string(details) + "\n\n" + kCommonOptions);
    return command;
}

// The file, format and clock offset of a command that writes tracks (download, library
// export).
void TrackFileOptions(CLI::App* command, Invocation& args) {
    // download and library export both bind to the same Invocation fields, so the later code reads
    // one set of values whichever command ran.
    command
        ->add_option("-o,--output", args.output,
                     "файл (папка для igc); - пишет в стандартный вывод")
        ->type_name("FILE");
    command
        ->add_option("--format", args.format,
                     "kml (по умолчанию), kml-time, gpx или igc (файл на трек в папке)")
        ->type_name("FORMAT");
    command
        ->add_option("--utc-offset", args.utcOffset,
                     "часы прибора от UTC, H:MM (иначе часовой пояс компьютера)")
        ->type_name("H:MM");
}

}  // namespace

int main(int argc, char** argv) {
    // The standard descriptors are ensured before anything can be written or opened.
    EnsureStandardDescriptors();
    cli::PrepareProcess(argc, argv);

    Invocation args;
    // --baud is read as text, with the default rate as its starting text, so it can be checked
    // against the rate list after parsing, not rejected by CLI11.
    std::string baud = std::to_string(kDefaultLineSpeed);

    CLI::App app(kDescription, cli::kProgram);
    RussianHelp(app);
    app.set_version_flag("--version", std::string(cli::kProgram) + " " + kPelnoraVersion,
                         "показать версию и выйти");
    // Without fallthrough, options like --port given after the command word would be refused by
    // the subcommand.
    app.fallthrough();  // the global options also after the command
    app.footer(std::string(kExitCodes) + "\n\n" + kJsonHelp);
    app.add_option("--port", args.port,
                   std::string("последовательный порт, например ") + kPortExample)
        ->type_name("DEVICE");
    app.add_option("--baud", baud,
                   "скорость линии, по умолчанию 115200; одна из:\n" + LineSpeedList())
        ->type_name("RATE");
    app.add_flag("--simulate", args.simulate, "работать со встроенным имитатором прибора");
    app.add_flag("--trace", args.trace,
                 "после команды вывести в стандартный поток ошибок все байты обмена");
    app.add_option("--library", args.library,
                   std::string("файл библиотеки полётов (иначе PELNORA_LIBRARY или\n") +
                       kLibraryDefault + ")")
        ->type_name("FILE");
    app.add_flag("--no-library", args.noLibrary,
                 "не сохранять треки в библиотеку полётов и не сверяться с ней");

    // Each command is paired with its positional options in order. After parsing, the values given
    // to a parsed command are gathered into args.words from these options.
    std::vector<std::pair<CLI::App*, std::vector<CLI::Option*>>> positionals;
    const auto add = [&](CLI::App* command, std::vector<CLI::Option*> words) {
        positionals.emplace_back(command, std::move(words));
        return command;
    };
    // w and indices are only storage that the positional options bind to. The words themselves are
    // read back from each option's results.
    std::string w[2];
    std::vector<std::string> indices;

    // Commands without arguments are still added with an empty list, so the loop after parsing can
    // record their name.
    CLI::App* query = add(Command(app, "query", "спросить байт возможностей прибора",
                                  "Выводит ответ двумя шестнадцатеричными цифрами и поддерживает "
                                  "ли прибор анемометр (ответ 02).\n--json: {\"answer\": "
                                  "\"02\", \"capability\": 2, \"anemometer\": true}."),
                          {});
    query->add_flag("--json", args.json, "вывести ответ как JSON");

    CLI::App* utc = Command(app, "utc", "передать сдвиг времени относительно UTC", nullptr);
    add(utc, {utc->add_option("HOURS", w[0], "часы, 0-23")->type_name(""),
              utc->add_option("MINUTES", w[1], "минуты, 0-59")->type_name("")});

    CLI::App* anemometer =
        Command(app, "anemometer", "передать калибровку анемометра",
                "Показания калибровочного и бортового анемометра, 0-255. Отклоняется, если их\n"
                "частное больше 1.5 или меньше 0.5 (0 и 0 передаётся).");
    add(anemometer,
        {anemometer->add_option("REFERENCE", w[0], "показание калибровочного анемометра")
             ->type_name(""),
         anemometer->add_option("ONBOARD", w[1], "показание бортового анемометра")->type_name("")});

    CLI::App* interval = Command(app, "interval", "передать интервал записи треков", nullptr);
    add(interval,
        {interval->add_option("VALUE", w[0], "2, 3, 4, 5, 10 секунд или off (трек не пишется)")
             ->type_name("")});

    CLI::App* clear = add(Command(app, "clear", "очистить память треков",
                                  "Сначала читает таблицу треков и отказывается, называя треки, "
                                  "которых нет в\nбиблиотеке полётов (или есть только с "
                                  "несовпавшей контрольной суммой),\n"
                                  "если не указан --force. "
                                  "На терминале спрашивает\nподтверждение; когда стандартный "
                                  "ввод не терминал, без --yes отказывается."),
                          {});
    clear->add_flag("--yes", args.yes, "не спрашивать подтверждения");
    clear->add_flag("--force", args.force, "очистить и треки, которых нет в библиотеке");

    CLI::App* table =
        add(Command(app, "table", "вывести таблицу треков и заполнение памяти",
                    "Заголовок, по строке на трек (номер, дата, время, продолжительность, "
                    "интервал\nчерез табуляцию, номер полёта в библиотеке), затем заполнение "
                    "памяти.\n--json: {\"tracks\": "
                    "[{\"index\", \"date\", \"time\", \"duration\", \"interval\",\n"
                    "\"intervalSeconds\", \"pointCount\", \"startPage\", \"inLibrary\", "
                    "\"libraryId\",\n\"libraryChecksumOk\"}...],\n\"memoryFillPercent\"}."),
            {});
    table->add_flag("--json", args.json, "вывести таблицу как JSON");

    CLI::App* download = Command(
        app, "download", "получить треки в файл (KML, KML со временем, GPX) или папку IGC",
        "Номера треков от 0, как их показывает table; --new — треки, которых нет в библиотеке\n"
        "(и те, что сохранены там только с несовпавшей контрольной суммой).\n"
        "Каждый полученный трек сначала сохраняется в библиотеку полётов (кроме --no-library),\n"
        "затем пишется файл; без --output треки попадают только в библиотеку. Трек с несовпавшей "
        "контрольной суммой\n"
        "сохраняется с --keep-bad, отбрасывается с --drop-bad, иначе на терминале задаётся\n"
        "вопрос (без терминала трек отбрасывается). Файл проверяется до первого запроса к\n"
        "прибору. Если в файл попали не все треки, а он уже есть, он не заменяется: треки\n"
        "пишутся рядом, в файл с \"-неполный\" перед расширением (для igc — в папку рядом).\n"
        "--format: kml — треки по дням, без времени точек; kml-time, gpx, igc — со временем UTC:\n"
        "время прибора минус --utc-offset (без него — пояс компьютера в начале трека;\n"
        "какое смещение взято, пишется в stderr). igc: по файлу на трек в папке --output.\n"
        "Ctrl-C, SIGTERM, SIGHUP: текущий трек дополучается целиком, следующие не\n"
        "запрашиваются, полученные треки записываются. Второй сигнал завершает сразу.\n"
        "--json: один документ JSON: file (записанный файл или null), incomplete, complete,\n"
        "chosen, saved, dropped, notReceived (номера треков), stopped, signal, error (и при\n"
        "ошибке до первого трека).\n"
        "Коды завершения: 0 все выбранные треки в файле; 3 не все; 1 ни одного или файл не\n"
        "записан; 2 ошибка в командной строке; 129, 130, 143 после SIGHUP, SIGINT, SIGTERM.");
    add(download, {download->add_option("INDEX", indices, "номера треков")->type_name("")});
    TrackFileOptions(download, args);
    download->add_flag("--all", args.all, "все треки таблицы");
    download->add_flag("--new", args.onlyNew, "треки, которых нет в библиотеке полётов");
    download->add_flag("--keep-bad", args.keepBad, "сохранять треки с несовпавшей суммой");
    download->add_flag("--drop-bad", args.dropBad, "отбрасывать треки с несовпавшей суммой");
    download->add_flag("--json", args.json, "вывести итог как JSON");

    CLI::App* marks = add(Command(app, "marks", "получить метки в файл KML или GPX",
                                  "Если меток в приборе нет, файл не записывается."),
                          {});
    marks->add_option("-o,--output", args.output, "файл; - пишет в стандартный вывод")
        ->type_name("FILE");
    marks->add_option("--format", args.format, "kml (по умолчанию) или gpx")->type_name("FORMAT");

    CLI::App* route = Command(
        app, "route", "передать маршрут из файла KML, KMZ, GPX, CUP или OziExplorer",
        "Передаёт точки файла как маршрут, не больше 255 точек; формат узнаётся по содержимому.\n"
        "KML: метки-точки (и точки MultiGeometry), а без них — точки линии (LineString,\n"
        "gx:Track); GPX: маршрут, иначе путевые точки, иначе точки трека; CUP: первое задание\n"
        "(или --task N), а без заданий — все точки; OziExplorer: .wpt или маршрут .rte.\n"
        "Файл с несколькими маршрутами, треками или линиями отклоняется, если не указан\n"
        "--route N. Файл без точек маршрута отклоняется, если не указан --force.\n"
        "--dry-run: вывести номер, имя, имя в приборе, широту и долготу каждой точки и\n"
        "предупреждения, ничего не передавая (порт не нужен).\n"
        "--json: {\"file\", \"format\", \"points\": [{\"number\", \"name\", \"deviceName\",\n"
        "\"deviceNameBytes\", \"latitude\", \"longitude\", \"positionBytes\"}...],\n"
        "\"withoutPosition\", \"warning\", \"concern\", \"sent\"}; при отказе {\"file\",\n"
        "\"refusal\", \"choices\"}.");
    add(route, {route->add_option("FILE", w[0], "файл маршрута")->type_name("")});
    route->add_flag("--force", args.force,
                    "передать и файл без точек (маршрут в приборе стирается)");
    route->add_flag("--dry-run", args.dryRun, "показать, что будет передано, и ничего не передавать");
    route->add_flag("--json", args.json, "вывести точки как JSON");
    route->add_option("--route", args.routeChoice, "номер маршрута, трека или линии в файле, от 1")
        ->type_name("N");
    route->add_option("--task", args.taskChoice, "номер задания в файле CUP, от 1")
        ->type_name("N");

    // library is made without Command, so its footer describes the library file instead of the
    // device options. require_subcommand(1) makes CLI11 demand exactly one of list, export, remove
    // or note.
    CLI::App* library = app.add_subcommand(
        "library", "библиотека полётов: list, export, remove, note (прибор не нужен)");
    library->group("Команды");
    library->set_help_flag("-h,--help", "показать справку по команде и выйти");
    library->require_subcommand(1);
    library->footer(
        std::string("Библиотека — файл SQLite: --library, иначе PELNORA_LIBRARY, иначе\n") +
        kLibraryDefault + kLibraryDefaultNote +
        "Резервная копия: pelnora-cli library export --all --format gpx -o полёты.gpx");
    CLI::App* libraryList =
        add(Command(*library, "list", "вывести полёты библиотеки",
                    "По строке на полёт через табуляцию: номер, дата, начало (часы прибора),\n"
                    "продолжительность, точек, высота, путь, контрольная сумма, заметка.\n"
                    "--json: {\"flights\": [{\"id\", \"date\", \"time\", \"startUtc\", "
                    "\"utcOffset\",\n\"durationSeconds\", \"points\", \"topAltitude\", "
                    "\"topClimb\", \"distanceMetres\",\n\"checksumOk\", \"downloadedAt\", "
                    "\"note\"}...]}."),
            {});
    libraryList->add_flag("--json", args.json, "вывести список как JSON");
    CLI::App* libraryExport =
        Command(*library, "export", "записать полёты библиотеки в файл",
                "Файл тот же, что пишет download для тех же треков и параметров.");
    add(libraryExport, {libraryExport->add_option("ID", indices, "номера полётов")->type_name("")});
    libraryExport->add_flag("--all", args.all, "все полёты");
    TrackFileOptions(libraryExport, args);
    CLI::App* libraryRemove =
        Command(*library, "remove", "удалить полёты из библиотеки",
                "На терминале спрашивает подтверждение; без терминала нужен --yes.");
    add(libraryRemove, {libraryRemove->add_option("ID", indices, "номера полётов")->type_name("")});
    libraryRemove->add_flag("--yes", args.yes, "не спрашивать подтверждения");
    CLI::App* libraryNote = Command(*library, "note", "записать заметку к полёту", nullptr);
    add(libraryNote, {libraryNote->add_option("ID", w[0], "номер полёта")->type_name(""),
                      libraryNote->add_option("TEXT", w[1], "заметка")->type_name("")});

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as parse errors with exit code 0. app.exit prints the
        // text and returns that code.
        if (e.get_exit_code() == 0) {
            return app.exit(e);  // --help, --version
        }
        // A subcommand already recorded by CLI11 means a command word was recognised before the
        // refusal, which changes how an extra word is reported.
        return cli::Usage(ParseErrorText(e, !app.get_subcommands().empty()));
    }

    // Only parsed commands count. Each one sets the command name and appends its words. A library
    // child is named "library X", found by comparing its parent with library.
    for (const auto& [command, words] : positionals) {
        if (!command->parsed()) {
            continue;
        }
        args.command = command->get_parent() == library ? "library " + command->get_name()
                                                        : command->get_name();
        for (CLI::Option* word : words) {
            // results() keeps the values in command-line order, so "download 3 1" gives the words
            // "3" and "1".
            if (word->count() > 0) {
                const auto& given = word->results();
                args.words.insert(args.words.end(), given.begin(), given.end());
            }
        }
    }
    // Global options alone, or --baud without a command, end here before any value is checked.
    if (args.command.empty()) {
        return cli::Usage("не задана команда");
    }
    // Allowing only 1 to 9 plain digits keeps stoul from throwing on an empty value or overflowing
    // uint32_t, since 999999999 is below 2^32. It also rejects a sign or spaces: "115200" passes,
    // "+9600" does not.
    const bool digits = !baud.empty() && baud.size() <= 9 &&
                        baud.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || !IsLineSpeed(static_cast<uint32_t>(std::stoul(baud)))) {
        // The usage status still goes through Conclude, so --json gets its failure document.
        return cli::Conclude(
            args, cli::Usage("--baud: скорость \"" + baud + "\" не из списка: " + LineSpeedList()));
    }
    args.baud = static_cast<uint32_t>(std::stoul(baud));
    // An explicitly empty value, as in --port "", is refused here, while an omitted --port is left
    // for the command to judge.
    if (app.count("--port") > 0 && args.port.empty()) {
        return cli::Conclude(args, cli::Usage("--port: не задано имя устройства"));
    }
    // All three --output options write args.output, so one emptiness check covers "-o ''" on any
    // of them, while an omitted option leaves the count at 0.
    if (args.output.empty() &&
        download->count("--output") + marks->count("--output") + libraryExport->count("--output") >
            0) {
        return cli::Conclude(args, cli::Usage("--output: не задано имя файла"));
    }
    // This records whether --utc-offset appeared at all, which decides between the given offset
    // and the computer's zone.
    args.utcOffsetGiven =
        download->count("--utc-offset") + libraryExport->count("--utc-offset") > 0;
    // The device character table is built once, after the command line is known good and before
    // any command runs.
    BuildDeviceCharTable();
    return cli::Conclude(args, cli::RunCommand(args));
}
