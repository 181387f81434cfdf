// The commands of stubsmith: names, help texts, options and handlers in one
// table, from which both the usage text and the dispatch are made.
#include "tools/stubsmith/cli/cli.h"

namespace stubsmith {

const std::vector<Command>& Commands() {
  // clang-format off
  static const std::vector<Command> kCommands = {
      {"make", "make a shipped copy of patcher.exe carrying a patch",
       "usage: stubsmith make --patch PATCH.ips|PATCH.bps -o Fix.exe [--image PICTURE [--fit crop|pad|stretch]\n"
       "                      [--background #RRGGBB]] [--info TEXT.txt] [--music SONG.xm]\n"
       "                      [--date \"MM/DD/YYYY H:M:S\"] [--stub patcher.exe] [--force]\n"
       "                      [--original FILE [--modified FILE]] [--embed] [--overwrite]\n"
       "\n"
       "Copies the stub, writes the picture into its window, stamps the creation date\n"
       "and appends the patch. The patch name the window shows is the output's file\n"
       "name without its extension (Fix); --info and --music are copied beside the\n"
       "output as Fix.txt and Fix.xm, which the program shows and plays, or with\n"
       "--embed put into the copy itself, which then needs nothing beside it.\n"
       "\n"
       "  --patch     the patch to carry, IPS or BPS by its header: an IPS patch must\n"
       "              be complete (header, records, \"EOF\"), a BPS patch is checked\n"
       "              whole (every action and its patch CRC-32), and knows the file it\n"
       "              is for by its size and CRC-32, as a copy made with --original does\n"
       "  --ips       the same as --patch\n"
       "  -o, --out   the shipped copy to write; never one of the inputs. A file\n"
       "              there already is written over only when it is a shipped copy\n"
       "              or the plain program, a companion only when it holds what it\n"
       "              would get\n"
       "  --image     a PNG, JPEG, GIF (its first frame) or BMP (any depth, RLE too)\n"
       "              picture, scaled to the window's 320 x 224\n"
       "  --fit       how a picture of another shape fills the window: crop (the\n"
       "              default) cuts it to that shape around its middle, pad shows it\n"
       "              whole between bars, stretch fills the window with all of it\n"
       "  --background  the colour of the bars and behind transparent pixels\n"
       "              (default #000000)\n"
       "  --info      a text shown instead of the built-in information lines; UTF-8\n"
       "              is converted to the Windows-1252 the window shows\n"
       "  --music     an XM module, checked with the player's own loader first\n"
       "  --date      the creation date, e.g. \"02/24/2018 21:9:24\" (default: now)\n"
       "  --stub      the patcher.exe to copy (default: patcher.exe next to stubsmith)\n"
       "  --force     ship a patch whose list a record at 0x454F46 ends early\n"
       "  --original  (IPS only) the file the patch is for: the copy then knows its size and\n"
       "              CRC-32 and those of the result, refuses to patch the result\n"
       "              again, asks before patching any other file and confirms the result\n"
       "  --modified  the patched file as it must come out; without it the result is\n"
       "              what the program's own passes make of the original\n"
       "  --embed     put the --info text and the --music module into the copy; a\n"
       "              Fix.txt or Fix.xm in the folder the copy starts in still wins\n"
       "  --overwrite write over whatever has the output's or a companion's name\n"
       "\n"
       "One input may be - (standard input).\n",
       {{"patch"}, {"ips"}, {"out", 'o'}, {"image"}, {"fit"}, {"background"}, {"info"}, {"music"}, {"date"}, {"stub"},
        {"force", 0, true}, {"original"}, {"modified"}, {"embed", 0, true}, {"overwrite", 0, true}},
       RunMake},
      {"diff", "make an IPS or BPS patch from an original and a modified file",
       "usage: stubsmith diff ORIGINAL MODIFIED -o PATCH.ips|PATCH.bps [--ips|--bps] [--overwrite]\n"
       "\n"
       "Writes the patch that turns ORIGINAL into MODIFIED, as BPS when the output's\n"
       "name ends in .bps and as IPS otherwise. An IPS patch cannot make a file shorter\n"
       "and reaches offsets up to 0xFFFFFF (plus one last record); a BPS patch takes\n"
       "files of any size, carries insertions as such and checks the original itself.\n"
       "\n"
       "  -o, --out   the patch to write; never one of the inputs, and over a file\n"
       "              already there only when it is a patch; - is standard output\n"
       "  --ips       write IPS whatever the output's name\n"
       "  --bps       write BPS whatever the output's name\n"
       "  --overwrite write over whatever has the output's name\n"
       "\n"
       "One input may be - (standard input).\n",
       {{"out", 'o'}, {"ips", 0, true}, {"bps", 0, true}, {"overwrite", 0, true}}, RunDiff},
      {"check", "show what a shipped copy or an IPS or BPS patch holds",
       "usage: stubsmith check [-v] Fix.exe|PATCH.ips|PATCH.bps\n"
       "\n"
       "Reads the patch as patcher.exe would and prints the patch name, the date line,\n"
       "the record count, the bytes written and the highest offset written, with\n"
       "warnings about what other patchers read differently, and for a copy made\n"
       "with --original the size and CRC-32 of the original and of the result;\n"
       "then its picture, and the text and module it carries (make --embed).\n"
       "A BPS patch is checked whole (its header, every action and its CRC-32); the\n"
       "sizes and CRC-32s of the original and the result it names are printed.\n"
       "Exit code 1 when the patch is broken.\n"
       "\n"
       "  -v, --verbose   list the records: number, offset, size, kind, end, overlaps\n",
       {{"verbose", 'v', true}}, RunCheck},
      {"extract", "write the patch of a shipped copy out as an IPS file",
       "usage: stubsmith extract Fix.exe [-o PATCH.ips] [--text TEXT.txt] [--music SONG.xm]\n"
       "                         [--image PICTURE.png] [--overwrite]\n"
       "\n"
       "Writes the patch a shipped copy carries as an IPS file, for tools that apply\n"
       "patches themselves, the text and the module it carries (make --embed), and\n"
       "the picture its window shows.\n"
       "\n"
       "  -o, --out   write the patch here\n"
       "  --text      write the embedded information text here, as the window shows it\n"
       "  --music     write the embedded module here\n"
       "  --image     write the window's 320 x 224 picture here, as a .png or .bmp file\n"
       "  --overwrite write over what is there already: without it, -o writes over\n"
       "              a patch only, and --text, --music and --image leave a file that\n"
       "              holds those bytes already as it is and refuse any other\n"
       "\n"
       "Fix.exe may be - (standard input), and one output - (standard output).\n",
       {{"out", 'o'}, {"text"}, {"music"}, {"image"}, {"overwrite", 0, true}}, RunExtract},
      {"apply", "apply a shipped copy's patch (or an .ips or .bps) as the program does",
       "usage: stubsmith apply Fix.exe|PATCH.ips|PATCH.bps TARGET [-o OUT [--overwrite]] [--backup] [--yes]\n"
       "\n"
       "Runs the program's own preview and apply passes on TARGET, without a window:\n"
       "what the program would show goes to stderr. Without -o TARGET is patched in\n"
       "place, as the program does; with -o a patched copy is written to OUT and\n"
       "TARGET is left alone.\n"
       "\n"
       "A .bps is checked whole against TARGET first (a file it was not made for is\n"
       "refused), and its result is written to a new file that, once complete and\n"
       "on the disk, takes the place of OUT or of TARGET.\n"
       "\n"
       "  -o, --out   write the patched file here instead of patching TARGET; - is\n"
       "              standard output, and TARGET may then be - (standard input)\n"
       "  --overwrite write over a file that is already there as OUT\n"
       "  --backup    copy TARGET to TARGET_backup first (TARGET_backup2, ... when\n"
       "              that name is taken), as the check box does; when no backup can\n"
       "              be made, TARGET is left alone (unless --yes)\n"
       "  --yes       answer Yes where the program asks (a copy made for another file;\n"
       "              patching on without the backup that could not be made)\n",
       {{"out", 'o'}, {"backup", 0, true}, {"yes", 0, true}, {"overwrite", 0, true}}, RunApply},
      {"verify", "prove that a shipped copy turns one file into another",
       "usage: stubsmith verify Fix.exe|PATCH.ips|PATCH.bps ORIGINAL MODIFIED\n"
       "\n"
       "Applies the patch to a temporary copy of ORIGINAL through the program's own\n"
       "passes and compares the result with MODIFIED. Nothing of yours is changed.\n"
       "Exit code 0 when they are equal, 1 with the first differing offset when not.\n"
       "One of the three may be - (standard input).\n",
       {}, RunVerify},
      {"recover", "put back a file whose patch was cut off",
       "usage: stubsmith recover FILE [Fix.exe|PATCH.ips]\n"
       "\n"
       "A patch in place that was cut off (a kill, a crash, a power cut) leaves\n"
       "FILE_undo beside FILE; this puts FILE back as it was before that patch, as\n"
       "the program does when the file is chosen, and removes FILE_undo. Each byte\n"
       "is first checked to hold either its old value or the patch's: the patch is\n"
       "read from the program the journal names, or from the one given. A file\n"
       "that was changed since, or a journal of another file, is left alone.\n"
       "Exit code 0 when FILE is as it was (or there was nothing to do).\n",
       {}, RunRecover},
  };
  // clang-format on
  return kCommands;
}

}  // namespace stubsmith
