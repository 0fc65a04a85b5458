// SPDX-License-Identifier: Apache-2.0
// The listing's output: the tables for people, aligned in display columns
// and fitted to a terminal, and the formats for scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "output/listing.h"
#include "output/table.h"

namespace {

using namespace edhost;

// What writeListing writes, through a real stream.
std::string written(const Listing &listing, ListFormat format, unsigned sections,
                    std::size_t width) {
  // A temporary stream is opened for update in binary mode, so "\r\n" and stray bytes come back
  // exactly as written, and closing it removes it.
  std::FILE *out = std::tmpfile();
  // gtest's ASSERT macros return without a value, so they can't be used in a function that returns
  // a string. The check is an EXPECT, and the null stream is handled by hand just below.
  EXPECT_NE(out, nullptr);
  if (out == nullptr) {
    return std::string();
  }
  // The success of the write is checked here for each caller, so this helper suits only listings
  // that must succeed. Tests of failing writes call writeListing themselves.
  EXPECT_TRUE(writeListing(out, listing, format, sections, width));
  // An update stream needs a repositioning between its last write and its first read; without one
  // the reads below would be undefined. Rewinding also flushes what is still buffered.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
    // The count is passed because the output may hold any byte: an append of the bare buffer would
    // stop at a NUL and run on past a full one.
    text.append(buffer, got);
  }
  (void)std::fclose(out);
  return text;
}

// Splits at '\n' alone. Blank lines are kept as empty strings, the end of the last line adds no
// extra element, and a '\r' before the '\n' stays on its line, so "a\n\nb\r\n" gives "a", "" and
// "b\r".
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    out.push_back(line);
  }
  return out;
}

// The display column at which the needle starts in the line.
std::size_t columnOf(const std::string &line, const std::string &needle) {
  // The first occurrence counts, so a needle must not also stand further left in the line.
  const std::size_t at = line.find(needle);
  EXPECT_NE(at, std::string::npos) << needle << " in " << line;
  // Turns a byte offset into a column. In "  2   東京センター  T/EC" the type starts at byte 26 (6 + 18
  // + 2) but at column 20 (6 + 12 + 2), just under its heading. If the needle is missing, npos
  // makes substr take the whole line, so the check above fails without an exception here.
  return displayWidth(line.substr(0, at));
}

// A line of a vertical section: "  HEADING:" and the value, if any.
bool isFieldLine(const std::string &line) {
  // The first colon decides. The times in the administrators' table hold colons too, but
  // lower-case letters and digits stand before them, so those rows don't pass for field lines.
  const std::size_t colon = line.find(':');
  // The rfind at position 0 is a test for the two-space indent. At least one character must stand
  // between indent and colon, all of them capitals or spaces, so "  GRANTED BY: root" matches and
  // the unindented "Event destinations (3):" does not.
  return line.rfind("  ", 0) == 0 && colon != std::string::npos && colon > 2 &&
         line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ", 2) == colon &&
         (colon + 1 == line.size() || line[colon + 1] == ' ');
}

// Names with precomposed accents, wide characters and combining marks.
Listing people() {
  // The expected texts and widths of many tests below are worked out from these rows. A longer
  // name, host or description here moves the widths at which columns are cut or a section turns
  // vertical.
  Listing l;
  l.store = "/srv/edhost/main.db";
  // The fields are id, name, type, default flag, description and hosts. The table puts the hosts
  // before the description, the script formats after it. The third row ends in two empty fields,
  // which shows that a table line gets no trailing blanks.
  l.destinations = {
      {"1", "Café Zürich", "T/EC", "Y", "Main desk, Zürich office", {"zurich.example.com"}},
      {"2",
       "東京センター",
       "T/EC",
       "N",
       "Tokyo night shift",
       {"tokyo1.example.jp", "tokyo2.example.jp"}},
      {"3", "Cre\u0300me Bru\u0302le\u0301e", "SNMP", "N", "", {}},
  };
  // The fields are name, SITINFO text, whether that text has a destination list, and the list's
  // entries. Entry "12" names none of the three destinations above, so it is the one to be marked
  // missing.
  l.situations = rowsOf<SituationRow>({
      {"Disk_Space_Low", "TDST=1,2,12;COUNT=3", true, {"1", "2", "12"}},
      {"Café_Alert", "SEV=Warning", false, {}},
  });
  l.administrators = {{"alice", "root", "2024-01-05 10:00:00"},
                      {"bob", "alice", "2024-02-01 09:30:00"}};
  return l;
}

// Everything a script's parser trips on: quotes, commas, CR LF, tabs, a
// backslash, an escape sequence, bytes of no character, and list entries
// "07" and "7" of which only "7" names a destination.
Listing odd() {
  Listing l;
  l.store = "/tmp/odd \"store\".db";
  // In literals such as "\xff byte" the character after the escape must not be a hexadecimal
  // digit, or the compiler would take it as part of the escape.
  l.destinations = {
      {"7",
       "O'Brien's \"night\" desk",
       "T/EC",
       "Y",
       "line one\r\nline two, with comma",
       {"a.example.com", "b.example.com"}},
      {"12", "tab\there", "SNMP", "N", "back\\slash \x1b[31mred", {}},
      {"8", "bad \xff byte \xc3", "T/EC", "N", "", {"c.example.com"}},
  };
  // The flag tells "no list" from "a list with nothing in it", both of which have no entries. The
  // table shows them as "(none)" and "(empty list)"; csv, tsv and json tell them apart by the
  // SITINFO text alone. The repeated "99" checks how duplicates are treated.
  l.situations = rowsOf<SituationRow>({
      {"Uses_07", "TDST=07,7,99,99;X=1", true, {"07", "7", "99", "99"}},
      {"No_List", "SEV=1", false, {}},
      {"Empty_List", "TDST=;SEV=2", true, {}},
  });
  // The first administrator has neither a grantor nor a time, so both trailing cells are empty;
  // the second has a comma in the account, which csv must quote.
  l.administrators = {{"ops", "", ""}, {"ro,ot", "ops", "2024-01-05"}};
  return l;
}

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    const char *text;
    std::size_t width;
  };
  // Malformed input is measured byte by byte, never rejected. "cut \xe6\x9d" is four columns of
  // text plus one for each of the two bytes left of a three-byte sequence, so 6.
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"Zürich", 6},            // precomposed ü: one column
      {"Cre\u0300me", 5},       // a combining mark takes none
      {"東京", 4},              // wide
      {"\uff21\uff22", 4},      // fullwidth Latin
      {"a\xff.", 3},            // a byte of no character counts 1
      {"\xc0\xaf", 2},          // overlong: two such bytes
      {"\xed\xa0\x80", 3},      // a surrogate
      {"\xf4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"cut \xe6\x9d", 6},      // a sequence cut short
      {"\xf0\x9f\x98\x80", 2},  // an emoji outside the BMP
      {"\xe2\x80\xa6", 1},      // the cut mark itself
  };
  for (const Case &c : cases) {
    EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
  }
}

TEST(VisibleText, EscapesControlsAndBytesOfNoCharacter) {
  struct Case {
    const char *text;
    const char *shown;
  };
  // The C1 control is well-formed UTF-8 and is still escaped, one \xHH for each of its bytes,
  // because a terminal may act on it. The no-break space right after that range passes through
  // here, although shownName escapes it.
  const Case cases[] = {
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b.", "csi \\xc2\\x9b."},  // a C1 control: each byte
      {"nbsp\xc2\xa0.", "nbsp\xc2\xa0."},    // the first character past C1
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"cut \xe6\x9d", "cut \\xe6\\x9d"},
      {"é東\u0301", "é東\u0301"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(visibleText(c.text), c.shown) << c.text;
  }
  // The explicit length is needed because a string built from the bare literal would end at the
  // NUL.
  EXPECT_EQ(visibleText(std::string("a\0b", 3)), "a\\x00b");
}

// Names that would look alike, or like another, shown plain are quoted;
// a plain name is shown as it is.
TEST(ShownName, QuotesNamesThatAreNotMadeOfVisibleCharactersAlone) {
  // The names are std::string, not char pointers, because one of them holds a NUL. The byte order
  // mark is written as two adjoining literals so that the 'b' of "bom" is not read as a further
  // digit of "\xbf".
  const struct {
    std::string name;
    const char *shown;
  } cases[] = {
      {"root", "root"},
      {"o'hara", "o'hara"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe6\x9d\xb1", "\xe6\x9d\xb1"},
      {" root", "\" root\""},
      {"root ", "\"root \""},
      {"ro ot", "\"ro ot\""},
      {"", "\"\""},
      {"a\nb", "\"a\\nb\""},
      {"tab\t", "\"tab\\t\""},
      {"esc\x1b[2J", "\"esc\\x1b[2J\""},
      {std::string("nul\0", 4), "\"nul\\x00\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a\\nb", "\"a\\\\nb\""},  // a backslash and an n, not a line end
      {"bad\xff", "\"bad\\xff\""},
      {"c1\xc2\x9b", "\"c1\\xc2\\x9b\""},
      {"nb\xc2\xa0sp", "\"nb\\u00a0sp\""},
      {"zero\xe2\x80\x8bwidth", "\"zero\\u200bwidth\""},
      {"\xef\xbb\xbf"
       "bom",
       "\"\\ufeffbom\""},
      {"ideo\xe3\x80\x80space", "\"ideo\\u3000space\""},
  };
  for (const auto &c : cases) {
    // The name in the failure message goes through visibleText, so that a failing case doesn't
    // send its control characters to the terminal.
    EXPECT_EQ(shownName(c.name), c.shown) << visibleText(c.name);
  }
  Listing listing;
  listing.store = "s.db";
  // Three accounts that differ only in a blank at one end would be indistinguishable in an aligned
  // table; the quotes make them distinct.
  listing.administrators = {{" root", "root ", "t1"}, {"root", "", ""}, {"root ", "root", "t2"}};
  // The second account's empty grantor is left blank, not shown as "\"\"", which is what shownName
  // gives for an empty name. The quotes count towards the width: "\" root\"" takes 7 columns, as
  // wide as ACCOUNT.
  EXPECT_EQ(written(listing, ListFormat::table, kAdministrators, 0),
            "Store s.db\n"
            "\n"
            "Administrators (3):\n"
            "  ACCOUNT  GRANTED BY  GRANTED AT\n"
            "  \" root\"  \"root \"     t1\n"
            "  root\n"
            "  \"root \"  root        t2\n");
}

// The client library's messages keep their lines, each one after the first
// indented under the message, so that none passes for a line of edhost's;
// every other control character stays escaped.
TEST(VisibleLines, KeepsLineBreaksIndentedAndEscapesTheRest) {
  struct Case {
    const char *text;
    const char *shown;
  };
  // A tab that opens a continuation line becomes two spaces after the indent of two, so "\n\t\tx"
  // starts at column 6. A tab that opens the text or stands inside a line is escaped. One final
  // line break is dropped, an empty line in the middle keeps its bare indent, and a caret line
  // stays under its text because both move by the same two columns.
  const Case cases[] = {
      {"one line", "one line"},
      {"failed: refused\n\tIs the server running?\n",
       "failed: refused\n    Is the server running?"},
      {"ERROR:  no\nLINE 1: SELECT x\n               ^",
       "ERROR:  no\n  LINE 1: SELECT x\n                 ^"},
      {"a\n\n\tb", "a\n  \n    b"},
      {"\tfirst\r\nsecond\x1b[2J", "\\tfirst\\r\n  second\\x1b[2J"},
      {"tab\tinside\n\t\tx\ty", "tab\\tinside\n      x\\ty"},
      {"\xff\n\xc2\x9b", "\\xff\n  \\xc2\\x9b"},
      {"", ""},
      {"\n", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(visibleLines(c.text), c.shown) << c.text;
  }
  // The second argument replaces the two-space indent, and the first line doesn't get it.
  EXPECT_EQ(visibleLines("a\nb", "> "), "a\n> b");
}

TEST(Table, CutNeverSplitsAWideCharacterAnEscapeOrACombiningMark) {
  // K is one column wide and the gap two, so a total of 12 leaves nine for VALUE and 11 leaves
  // eight. The cut mark takes one of those.
  Table table({"K", "VALUE"});
  // The argument is a column's index from 0, so only VALUE may be cut.
  table.allowShortening(1);
  table.add({"a", "東京東京東京東京"});
  // The escape byte is one byte in the cell but is shown as the four characters \x1b. Cutting
  // works on the shown text and takes those four as one unit: with eight columns free "abcd\x1b"
  // just fits, with seven the cut falls back to "abcd".
  table.add({"b", "abcd\x1b[1mefghijklmnop"});
  table.add({"c", "abcdefg\u0301hijklmnop"});
  // A value that fits gets no mark, so the mark tells the reader that something was left out.
  table.add({"d", "short"});
  // Nine columns for VALUE: eight before the mark.
  EXPECT_EQ(table.format("", 12),
            "K  VALUE\n"
            "a  東京東京…\n"
            "b  abcd\\x1b…\n"
            "c  abcdefg\u0301h…\n"
            "d  short\n");
  // Eight: a wide character does not fit in the seventh column, the escape
  // not in the fifth to eighth; the combining mark stays with its g.
  EXPECT_EQ(table.format("", 11),
            "K  VALUE\n"
            "a  東京東…\n"
            "b  abcd…\n"
            "c  abcdefg\u0301…\n"
            "d  short\n");
}

TEST(Table, KeepsUnshortenableColumnsWholeAndPadsByDisplayColumns) {
  // No column is released for shortening here, so the table has only two outcomes: whole, or one
  // field a line.
  Table table({"ID", "NOTE"});
  table.add({"東京", "x"});
  table.add({"Cre\u0300me", "y"});
  // Nothing may be cut: too wide for 8 columns, so one field a line.
  EXPECT_EQ(table.format("  ", 8),
            "  ID:   東京\n"
            "  NOTE: x\n"
            "\n"
            "  ID:   Cre\u0300me\n"
            "  NOTE: y\n");
  // A width of 0 means no limit. Padding counts columns, not bytes: 東京 takes 4 and Crème 5, so 東京
  // gets one blank more before the gap.
  EXPECT_EQ(table.format("  ", 0),
            "  ID     NOTE\n"
            "  東京   x\n"
            "  Cre\u0300me  y\n");
  // 13 is the exact fit: indent 2, ID 5, gap 2, NOTE 4. A table as wide as the limit is still a
  // table, so the limit is inclusive.
  EXPECT_EQ(table.format("  ", 0), table.format("  ", 13));
}

// The destinations are the widest section, with 97 columns: the indent of 2, the cells 2 + 12 + 4
// + 7 + 36 + 24, and five gaps of 2. The last cell is not padded, and a row whose last cells are
// empty ends at its last value.
const char kPeopleWhole[] =
    "Store /srv/edhost/main.db\n"
    "\n"
    "Event destinations (3):\n"
    "  ID  NAME          TYPE  DEFAULT  HOSTS                                 DESCRIPTION\n"
    "  1   Café Zürich   T/EC  Y        zurich.example.com                    Main desk, Zürich "
    "office\n"
    "  2   東京センター  T/EC  N        tokyo1.example.jp, tokyo2.example.jp  Tokyo night shift\n"
    "  3   Cre\u0300me Bru\u0302le\u0301e  SNMP  N\n"
    "\n"
    "Situations (2):\n"
    "  NAME            DESTINATIONS        SITINFO\n"
    "  Disk_Space_Low  1, 2, 12 (missing)  TDST=1,2,12;COUNT=3\n"
    "  Café_Alert      (none)              SEV=Warning\n"
    "\n"
    "Administrators (2):\n"
    "  ACCOUNT  GRANTED BY  GRANTED AT\n"
    "  alice    root        2024-01-05 10:00:00\n"
    "  bob      alice       2024-02-01 09:30:00\n";

TEST(ListingTable, IsWholeOnAPipeAndOnAWideTerminal) {
  // Output that goes to no terminal is given the width 0, so nothing is cut for a reader that has
  // no screen to fit.
  EXPECT_EQ(written(people(), ListFormat::table, kAll, 0), kPeopleWhole);
  EXPECT_EQ(written(people(), ListFormat::table, kAll, 200), kPeopleWhole);
}

TEST(ListingTable, CutsTheWidestShortenableColumnsToFitATerminal) {
  // 97 columns must lose 37. HOSTS goes from 36 to 12 and DESCRIPTION from 24 to 11, which is 24 +
  // 13 = 37, so NAME with its 12 stays whole. The situations need 57 columns and the
  // administrators 42, so neither is touched: each section is fitted by itself.
  EXPECT_EQ(written(people(), ListFormat::table, kAll, 60),
            "Store /srv/edhost/main.db\n"
            "\n"
            "Event destinations (3):\n"
            "  ID  NAME          TYPE  DEFAULT  HOSTS         DESCRIPTION\n"
            "  1   Café Zürich   T/EC  Y        zurich.exam…  Main desk,…\n"
            "  2   東京センター  T/EC  N        tokyo1.exam…  Tokyo nigh…\n"
            "  3   Cre\u0300me Bru\u0302le\u0301e  SNMP  N\n"
            "\n"
            "Situations (2):\n"
            "  NAME            DESTINATIONS        SITINFO\n"
            "  Disk_Space_Low  1, 2, 12 (missing)  TDST=1,2,12;COUNT=3\n"
            "  Café_Alert      (none)              SEV=Warning\n"
            "\n"
            "Administrators (2):\n"
            "  ACCOUNT  GRANTED BY  GRANTED AT\n"
            "  alice    root        2024-01-05 10:00:00\n"
            "  bob      alice       2024-02-01 09:30:00\n");
  // At the least every cut column may have: names too, a wide character
  // never split, a combining mark kept with its letter.
  EXPECT_EQ(written(people(), ListFormat::table, kDestinations, 48),
            "Store /srv/edhost/main.db\n"
            "\n"
            "Event destinations (3):\n"
            "  ID  NAME    TYPE  DEFAULT  HOSTS   DESCRIPTION\n"
            "  1   Café …  T/EC  Y        zuric…  Main desk,…\n"
            "  2   東京…   T/EC  N        tokyo…  Tokyo nigh…\n"
            "  3   Cre\u0300me…  SNMP  N\n");
}

// The least table of destinations has 48 columns: the indent of 2, the cells 2 + 6 + 4 + 7 + 6 +
// 11, and five gaps of 2. NAME and HOSTS stop at 6, DESCRIPTION at 11, the width of its heading.
// At 47 there is nothing left to take.
TEST(ListingTable, FallsBackToOneFieldALineWhenATableCannotFit) {
  // The values start in one column, set by the longest heading. Nothing is cut in this form, an
  // empty value leaves its heading without a trailing blank, and an empty line parts the rows but
  // doesn't follow the last.
  const std::string destinationsVertical =
      "Event destinations (3):\n"
      "  ID:          1\n"
      "  NAME:        Café Zürich\n"
      "  TYPE:        T/EC\n"
      "  DEFAULT:     Y\n"
      "  HOSTS:       zurich.example.com\n"
      "  DESCRIPTION: Main desk, Zürich office\n"
      "\n"
      "  ID:          2\n"
      "  NAME:        東京センター\n"
      "  TYPE:        T/EC\n"
      "  DEFAULT:     N\n"
      "  HOSTS:       tokyo1.example.jp, tokyo2.example.jp\n"
      "  DESCRIPTION: Tokyo night shift\n"
      "\n"
      "  ID:          3\n"
      "  NAME:        Cre\u0300me Bru\u0302le\u0301e\n"
      "  TYPE:        SNMP\n"
      "  DEFAULT:     N\n"
      "  HOSTS:\n"
      "  DESCRIPTION:\n";
  // One column short of the least table: the section goes vertical, whole.
  EXPECT_EQ(written(people(), ListFormat::table, kDestinations, 47),
            "Store /srv/edhost/main.db\n\n" + destinationsVertical);
  // At 30 columns the other two sections can't be tables either. Their values are indented by
  // their own longest headings, so the layouts differ from section to section.
  EXPECT_EQ(written(people(), ListFormat::table, kAll, 30),
            "Store /srv/edhost/main.db\n\n" + destinationsVertical +
                "\n"
                "Situations (2):\n"
                "  NAME:         Disk_Space_Low\n"
                "  DESTINATIONS: 1, 2, 12 (missing)\n"
                "  SITINFO:      TDST=1,2,12;COUNT=3\n"
                "\n"
                "  NAME:         Café_Alert\n"
                "  DESTINATIONS: (none)\n"
                "  SITINFO:      SEV=Warning\n"
                "\n"
                "Administrators (2):\n"
                "  ACCOUNT:    alice\n"
                "  GRANTED BY: root\n"
                "  GRANTED AT: 2024-01-05 10:00:00\n"
                "\n"
                "  ACCOUNT:    bob\n"
                "  GRANTED BY: alice\n"
                "  GRANTED AT: 2024-02-01 09:30:00\n");
}

TEST(ListingTable, EveryTableLineFitsAndEveryColumnLinesUp) {
  struct Column {
    const char *heading;
    // Short beginnings survive a cut to the least width. Each must also occur first in its own
    // column, since columnOf takes the first match: "zur" finds the host and not "Zürich", "Tok"
    // the description and not "tokyo1". A null pointer stands for an empty cell, which has no
    // place to check.
    const char *cells[3];  // the start of each row's value
  };
  const Column columns[] = {
      {"NAME", {"Caf", "東", "Cr"}},
      {"TYPE", {"T/EC", "T/EC", "SNMP"}},
      {"HOSTS", {"zur", "tok", nullptr}},
      {"DESCRIPTION", {"Mai", "Tok", nullptr}},
  };
  // The widths surround the points where the layout changes: 97 is the whole destinations table
  // and 96 the first that needs a cut, 48 is the least table and 47 the first vertical one. None
  // is below 30, so the 25 columns of the store line, which is not cut, still fit.
  for (std::size_t width : {200, 97, 96, 60, 49, 48, 47, 40, 30}) {
    const std::vector<std::string> all = lines(written(people(), ListFormat::table, kAll, width));
    for (const std::string &line : all) {
      // A vertical section shows values whole, however long.
      if (!isFieldLine(line)) {
        EXPECT_LE(displayWidth(line), width) << width << ": " << line;
      }
    }
    // Three rows follow the heading line, so the bound keeps all[i + 3] in range. It is written as
    // an addition because all.size() - 3 would wrap round for a short output.
    for (std::size_t i = 0; i + 3 < all.size(); ++i) {
      // Only the horizontal destinations table has this heading line. A vertical section starts
      // with "  ID:", so at 47 columns and below just the width check above applies.
      if (all[i].rfind("  ID  NAME", 0) != 0) {
        continue;
      }
      for (const Column &column : columns) {
        for (std::size_t row = 0; row < 3; ++row) {
          if (column.cells[row] != nullptr) {
            EXPECT_EQ(columnOf(all[i + 1 + row], column.cells[row]),
                      columnOf(all[i], column.heading))
                << width << ": " << column.heading << " of row " << row;
          }
        }
      }
    }
  }
}

TEST(ListingTable, ShowsEveryTextEscapedAndMarksMissingDestinations) {
  // The entries are compared with the ids as text, so "07" is missing although "7" exists, and
  // each of the two "99" is marked. A backslash in the data is shown single here, so "\x1b" in a
  // cell may be an escaped byte or those four characters; the scripts' formats serve readers that
  // need the exact value.
  EXPECT_EQ(written(odd(), ListFormat::table, kAll, 0),
            "Store /tmp/odd \"store\".db\n"
            "\n"
            "Event destinations (3):\n"
            "  ID  NAME                    TYPE  DEFAULT  HOSTS                         "
            "DESCRIPTION\n"
            "  7   O'Brien's \"night\" desk  T/EC  Y        a.example.com, b.example.com  "
            "line one\\r\\nline two, with comma\n"
            "  12  tab\\there               SNMP  N                                      "
            "back\\slash \\x1b[31mred\n"
            "  8   bad \\xff byte \\xc3      T/EC  N        c.example.com\n"
            "\n"
            "Situations (3):\n"
            "  NAME        DESTINATIONS                                 SITINFO\n"
            "  Uses_07     07 (missing), 7, 99 (missing), 99 (missing)  TDST=07,7,99,99;X=1\n"
            "  No_List     (none)                                       SEV=1\n"
            "  Empty_List  (empty list)                                 TDST=;SEV=2\n"
            "\n"
            "Administrators (2):\n"
            "  ACCOUNT  GRANTED BY  GRANTED AT\n"
            "  ops\n"
            "  ro,ot    ops         2024-01-05\n");
}

TEST(ListingTable, ShowsAnEmptySectionAsNone) {
  // The situations' source is never set. That counts as a section without rows, not as an error.
  Listing empty;
  empty.store = "s.db";
  // The count of 0 stays in the title, and "(none)" takes the place of the column headings too.
  EXPECT_EQ(written(empty, ListFormat::table, kSituations | kAdministrators, 80),
            "Store s.db\n"
            "\n"
            "Situations (0):\n"
            "  (none)\n"
            "\n"
            "Administrators (0):\n"
            "  (none)\n");
}

// The situations are read as they are written: the table reads them twice
// (to measure, then to print) and writes nothing until the first reading
// ended, so a reading that fails (a damaged store found at its last row)
// shows no row of it; a script format streams, and says that it failed.
TEST(ListingStream, ATableShowsNothingOfAReadingThatFailsAndEachReadingIsWhole) {
  for (const ListFormat format :
       {ListFormat::table, ListFormat::json, ListFormat::csv, ListFormat::tsv}) {
    SCOPED_TRACE(static_cast<int>(format));
    int readings = 0;
    Listing listing = people();
    // The original source is copied before it is replaced. The lambda below is stored in
    // listing.situations itself, so calling through the listing would make it call itself without
    // end.
    const RowSource<SituationRow> rows = listing.situations;
    listing.situations = [&](const std::function<void(const SituationRow &)> &take) {
      ++readings;
      // The rows are delivered first and the failure comes after, like damage found at the last
      // row. With the operands the other way round no row would be read at all.
      return rows(take) && false;
    };
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // writeListing is called directly because written() expects success.
    EXPECT_FALSE(writeListing(out, listing, format, kAll, 0));
    // The position must be taken before the stream is closed. It counts buffered output too, so
    // nothing that was written can hide in the buffer.
    const long size = std::ftell(out);
    (void)std::fclose(out);
    EXPECT_EQ(readings, 1) << "a failed reading is not read again";
    if (format == ListFormat::table) {
      // All sections were asked for, so this covers the store line and the destinations as well,
      // which stand before the situations in a finished listing.
      EXPECT_EQ(size, 0) << "nothing of a table is written before its rows were read";
    }
  }
  // Read whole, the table reads the rows twice and shows them once.
  int readings = 0;
  Listing listing = people();
  const RowSource<SituationRow> rows = listing.situations;
  listing.situations = [&](const std::function<void(const SituationRow &)> &take) {
    ++readings;
    return rows(take);
  };
  const std::string table = written(listing, ListFormat::table, kSituations, 0);
  // One reading measures the columns and one prints the rows, so a source must be able to deliver
  // the same rows again.
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(table, written(people(), ListFormat::table, kSituations, 0));
  // The first and the last occurrence being the same means that the name is there once. That it is
  // there at all follows from the comparison above.
  EXPECT_EQ(table.find("Disk_Space_Low"), table.rfind("Disk_Space_Low"));
  readings = 0;
  (void)written(listing, ListFormat::tsv, kSituations, 0);
  // The scripts' formats need no column widths, so one pass is enough.
  EXPECT_EQ(readings, 1);
}

// Many situations share a SITINFO text; what is made from one text is kept
// for the next situation with it. Among more texts than are kept (so that
// texts take each other's places), repeated near and far, each situation
// shows what it shows alone, in every format: its own destinations, those
// that are missing marked, never another text's.
TEST(ListingStream, SituationsThatShareATextShowWhatEachShowsAlone) {
  Listing many;
  many.store = "/srv/many.db";
  many.destinations = {{"1", "One", "T/EC", "Y", "", {}}, {"7", "Seven", "T/EC", "N", "", {}}};
  std::vector<SituationRow> rows;
  // The names S1000 to S1399 are unique and equally long. The number chosen below decides the
  // SITINFO text and its list together, so equal texts have equal lists.
  for (int i = 0; i < 400; ++i) {
    // i = 3 gives text 3, hence "N=3;TDST=3,7" with 3 missing; i = 7 gives "N=7;TDST=7,7" with
    // nothing missing; i = 4 gives "SEV=4" without a list. The texts take all the values from 0 to
    // 96.
    const int text = i % 3 == 0 ? i % 5 : i % 97;  // a few texts often, many others
    // Different texts can hold the same entry: 1 and 10 both give "1". A result kept under the
    // entry instead of the whole text would then show up as a wrong SITINFO.
    const std::string entry = std::to_string(text % 9);
    if (text % 4 == 0) {
      rows.push_back({"S" + std::to_string(1000 + i), "SEV=" + std::to_string(text), false, {}});
    } else {
      rows.push_back({"S" + std::to_string(1000 + i),
                      "N=" + std::to_string(text) + ";TDST=" + entry + ",7",
                      true,
                      {entry, "7"}});
    }
  }
  many.situations = rowsOf<SituationRow>(rows);
  // The lines of a situation alone, without the header and with columns
  // that no longer depend on the others' widths.
  const auto squeezed = [](const std::string &line) {
    std::string out;
    for (char c : line) {
      // Only a run of spaces shrinks to one. Tabs and commas are kept, so the empty fields of tsv
      // and csv still count in the comparison.
      if (c != ' ' || out.empty() || out.back() != ' ') {
        out += c;
      }
    }
    return out;
  };
  // Json is left out of this comparison of last lines, because its output ends in closing
  // brackets; it is checked below by searching.
  for (const ListFormat format : {ListFormat::table, ListFormat::csv, ListFormat::tsv}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::vector<std::string> all = lines(written(many, format, kSituations, 0));
    std::vector<std::string> alone;
    for (const SituationRow &row : rows) {
      // The copy keeps the destinations, so that the same entries count as missing for the
      // situation alone as in the full listing.
      Listing one = many;
      one.situations = rowsOf<SituationRow>({row});
      const std::vector<std::string> own = lines(written(one, format, kSituations, 0));
      ASSERT_FALSE(own.empty());
      // With one situation its row is the last line in each of these three formats, whatever
      // heading lines come before it.
      alone.push_back(own.back());
    }
    // Without this check the subtraction below would wrap round if lines were missing.
    ASSERT_GE(all.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      // Counting from the end skips the heading, which is one line in csv and tsv and several in
      // the table.
      const std::string &line = all[all.size() - alone.size() + i];
      EXPECT_EQ(squeezed(line), squeezed(alone[i]));
    }
  }
  const std::string json = written(many, ListFormat::json, kSituations, 0);
  for (const SituationRow &row : rows) {
    // The destinations are "1" and "7" and the second entry is "7", so only the first entry can be
    // missing. The test for an empty list comes first because the others read entry 0.
    const std::string missing =
        row.destinations.empty() || row.destinations[0] == "1" || row.destinations[0] == "7"
            ? "[]"
            : "[\"" + row.destinations[0] + "\"]";
    // The whole object is searched for, from the name to the closing brace, so a list or a text
    // taken from another situation can't match. The comma after the brace is left out because the
    // last row has none.
    EXPECT_NE(json.find("{\"name\": \"" + row.name + "\", \"destinations\": [" +
                        (row.destinations.empty() ? "" : "\"" + row.destinations[0] + "\", \"7\"") +
                        "], \"missing\": " + missing + ", \"sitinfo\": \"" + row.sitinfo + "\"}"),
              std::string::npos)
        << row.name;
  }
}

// A store that another host filled may hold a default flag that is neither
// Y nor N, or none (NULL, read as the empty text): every format shows what
// is stored, never a Y or an N of its own.
TEST(ListingFormats, ShowADefaultFlagThatIsNeitherYNorNAsStored) {
  Listing listing;
  listing.store = "s.db";
  // The first row has an empty flag, the second a lower-case y. An empty flag looks like any other
  // empty cell, and the y must not be turned into a capital.
  listing.destinations = {{"1", "Null", "T", "", "", {}}, {"2", "Lower", "T", "y", "", {}}};
  EXPECT_EQ(written(listing, ListFormat::table, kDestinations, 0),
            "Store s.db\n"
            "\n"
            "Event destinations (2):\n"
            "  ID  NAME   TYPE  DEFAULT  HOSTS  DESCRIPTION\n"
            "  1   Null   T\n"
            "  2   Lower  T     y\n");
  EXPECT_EQ(written(listing, ListFormat::csv, kDestinations, 0),
            "id,name,type,default,description,hosts\r\n1,Null,T,,,\r\n2,Lower,T,y,,\r\n");
  EXPECT_EQ(written(listing, ListFormat::tsv, kDestinations, 0),
            "id\tname\ttype\tdefault\tdescription\thosts\n1\tNull\tT\t\t\t\n2\tLower\tT\ty\t\t\n");
  const std::string json = written(listing, ListFormat::json, kDestinations, 0);
  EXPECT_NE(json.find("\"name\": \"Null\", \"type\": \"T\", \"default\": \"\","), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"name\": \"Lower\", \"type\": \"T\", \"default\": \"y\","),
            std::string::npos)
      << json;
}

TEST(ListingJson, CarriesEveryTextExactlyAsValidJson) {
  // The width of 80 is ignored: only the table is fitted. Ids and entries are strings, so "07"
  // keeps its zero. "destinations" repeats the list as stored, while "missing" names "99" once.
  // The name with stray bytes becomes an object, which a reader can tell from a string by its
  // type.
  EXPECT_EQ(
      written(odd(), ListFormat::json, kAll, 80),
      "{\n"
      "  \"store\": \"/tmp/odd \\\"store\\\".db\",\n"
      "  \"destinations\": [\n"
      "    {\"id\": \"7\", \"name\": \"O'Brien's \\\"night\\\" desk\", \"type\": \"T/EC\", "
      "\"default\": \"Y\", \"description\": \"line one\\r\\nline two, with comma\", "
      "\"hosts\": [\"a.example.com\", \"b.example.com\"]},\n"
      "    {\"id\": \"12\", \"name\": \"tab\\there\", \"type\": \"SNMP\", \"default\": \"N\", "
      "\"description\": \"back\\\\slash \\u001b[31mred\", \"hosts\": []},\n"
      "    {\"id\": \"8\", \"name\": {\"bytes\": \"YmFkIP8gYnl0ZSDD\"}, \"type\": \"T/EC\", "
      "\"default\": \"N\", \"description\": \"\", \"hosts\": [\"c.example.com\"]}\n"
      "  ],\n"
      "  \"situations\": [\n"
      "    {\"name\": \"Uses_07\", \"destinations\": [\"07\", \"7\", \"99\", \"99\"], "
      "\"missing\": [\"07\", \"99\"], \"sitinfo\": \"TDST=07,7,99,99;X=1\"},\n"
      "    {\"name\": \"No_List\", \"destinations\": [], \"missing\": [], \"sitinfo\": "
      "\"SEV=1\"},\n"
      "    {\"name\": \"Empty_List\", \"destinations\": [], \"missing\": [], \"sitinfo\": "
      "\"TDST=;SEV=2\"}\n"
      "  ],\n"
      "  \"administrators\": [\n"
      "    {\"account\": \"ops\", \"granted_by\": \"\", \"granted_at\": \"\"},\n"
      "    {\"account\": \"ro,ot\", \"granted_by\": \"ops\", \"granted_at\": \"2024-01-05\"}\n"
      "  ]\n"
      "}\n");
}

TEST(ListingJson, HoldsTheChosenSectionsOnlyAndWritesCharactersAsThemselves) {
  Listing listing = people();
  // The control character 0x01 must be escaped in JSON. 0x7f need not be, but it is, which keeps
  // it off a terminal, while é is written as its own UTF-8 bytes.
  listing.store = "caf\xc3\xa9\x01\x7f.db";
  // A section that was asked for and has no source gives an empty array. The destinations were not
  // asked for, so their key is absent though the listing holds rows.
  listing.situations = nullptr;
  EXPECT_EQ(written(listing, ListFormat::json, kSituations | kAdministrators, 0),
            "{\n"
            "  \"store\": \"café\\u0001\\u007f.db\",\n"
            "  \"situations\": [],\n"
            "  \"administrators\": [\n"
            "    {\"account\": \"alice\", \"granted_by\": \"root\", \"granted_at\": "
            "\"2024-01-05 10:00:00\"},\n"
            "    {\"account\": \"bob\", \"granted_by\": \"alice\", \"granted_at\": "
            "\"2024-02-01 09:30:00\"}\n"
            "  ]\n"
            "}\n");
  const std::string names = written(people(), ListFormat::json, kDestinations, 0);
  EXPECT_NE(names.find("\"name\": \"東京センター\""), std::string::npos) << names;
  EXPECT_NE(names.find("\"name\": \"Cre\u0300me Bru\u0302le\u0301e\""), std::string::npos) << names;
}

TEST(ListingCsv, OneSectionIsItsOwnTable) {
  // Rows end in "\r\n", and the line break within the description stays as it is between quotes.
  // Several hosts are joined by commas into one field, which therefore gets quotes; a single host
  // needs none. The raw tab and escape byte pass through unchanged, as neither splits a field.
  EXPECT_EQ(written(odd(), ListFormat::csv, kDestinations, 0),
            "id,name,type,default,description,hosts\r\n"
            "7,\"O'Brien's \"\"night\"\" desk\",T/EC,Y,\"line one\r\nline two, with comma\","
            "\"a.example.com,b.example.com\"\r\n"
            "12,tab\there,SNMP,N,back\\slash \x1b[31mred,\r\n"
            "8,bad \\xff byte \\xc3,T/EC,N,,c.example.com\r\n");
  // The destinations keep their duplicates while the missing ones are named once each:
  // "07,7,99,99" gives "07,99".
  EXPECT_EQ(written(odd(), ListFormat::csv, kSituations, 0),
            "name,destinations,missing,sitinfo\r\n"
            "Uses_07,\"07,7,99,99\",\"07,99\",\"TDST=07,7,99,99;X=1\"\r\n"
            "No_List,,,SEV=1\r\n"
            "Empty_List,,,TDST=;SEV=2\r\n");
}

// A field is quoted when it holds any one of the characters that end or
// split a field, alone as much as among others.
TEST(ListingCsv, QuotesAFieldThatHoldsOnlyALineEndOrASeparator) {
  // A lone quote becomes four: the pair around the field and the doubled one inside. Blank and tab
  // stand for characters that need no quoting, and an empty field stays empty rather than "\"\"".
  const struct {
    const char *description;
    const char *field;
  } cases[] = {
      {"\n", "\"\n\""},   {"\r", "\"\r\""}, {"\r\n", "\"\r\n\""}, {",", "\",\""},
      {"\"", "\"\"\"\""}, {"", ""},         {" ", " "},           {"\t", "\t"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Listing listing;
    listing.destinations = {{"1", "A", "T", "N", c.description, {}}};
    // The last comma precedes the empty hosts field, so the description is tested with a field on
    // either side. The listing has no store name, which csv doesn't write.
    EXPECT_EQ(
        written(listing, ListFormat::csv, kDestinations, 0),
        std::string("id,name,type,default,description,hosts\r\n1,A,T,N,") + c.field + ",\r\n");
  }
}

TEST(ListingCsv, SeveralSectionsShareOneTableWithASectionColumn) {
  // The columns are the union of the sections' own, in a fixed order behind "section".
  // Destinations and situations share the "name" column. Each row is filled up to all 13 fields,
  // so a parser finds the same count on every row.
  EXPECT_EQ(written(odd(), ListFormat::csv, kAll, 0),
            "section,id,name,type,default,description,hosts,destinations,missing,sitinfo,"
            "account,granted_by,granted_at\r\n"
            "destinations,7,\"O'Brien's \"\"night\"\" desk\",T/EC,Y,\"line one\r\nline two, "
            "with comma\",\"a.example.com,b.example.com\",,,,,,\r\n"
            "destinations,12,tab\there,SNMP,N,back\\slash \x1b[31mred,,,,,,,\r\n"
            "destinations,8,bad \\xff byte \\xc3,T/EC,N,,c.example.com,,,,,,\r\n"
            "situations,,Uses_07,,,,,\"07,7,99,99\",\"07,99\",\"TDST=07,7,99,99;X=1\",,,\r\n"
            "situations,,No_List,,,,,,,SEV=1,,,\r\n"
            "situations,,Empty_List,,,,,,,TDST=;SEV=2,,,\r\n"
            "administrators,,,,,,,,,,ops,,\r\n"
            "administrators,,,,,,,,,,\"ro,ot\",ops,2024-01-05\r\n");
  // Only the columns of the chosen sections appear, so scripts should find a column by its
  // heading, not by a fixed position: "account" is the eleventh column above and the sixth here.
  EXPECT_EQ(written(odd(), ListFormat::csv, kSituations | kAdministrators, 0),
            "section,name,destinations,missing,sitinfo,account,granted_by,granted_at\r\n"
            "situations,Uses_07,\"07,7,99,99\",\"07,99\",\"TDST=07,7,99,99;X=1\",,,\r\n"
            "situations,No_List,,,SEV=1,,,\r\n"
            "situations,Empty_List,,,TDST=;SEV=2,,,\r\n"
            "administrators,,,,,ops,,\r\n"
            "administrators,,,,,\"ro,ot\",ops,2024-01-05\r\n");
}

TEST(ListingTsv, EscapesTabsLineEndsAndBackslashes) {
  // There is no quoting in tsv, so no raw tab or line end may remain in a field. Each backslash is
  // doubled in return, which lets a reader tell the two characters \t in the data from an escaped
  // tab. Rows end in a bare "\n".
  EXPECT_EQ(written(odd(), ListFormat::tsv, kDestinations, 0),
            "id\tname\ttype\tdefault\tdescription\thosts\n"
            "7\tO'Brien's \"night\" desk\tT/EC\tY\tline one\\r\\nline two, with comma\t"
            "a.example.com,b.example.com\n"
            "12\ttab\\there\tSNMP\tN\tback\\\\slash \x1b[31mred\t\n"
            "8\tbad \\xff byte \\xc3\tT/EC\tN\t\tc.example.com\n");
  // The sections come out in their fixed order, destinations first, whichever way round the flags
  // are combined.
  EXPECT_EQ(written(odd(), ListFormat::tsv, kSituations | kDestinations, 0),
            "section\tid\tname\ttype\tdefault\tdescription\thosts\tdestinations\tmissing\t"
            "sitinfo\n"
            "destinations\t7\tO'Brien's \"night\" desk\tT/EC\tY\tline one\\r\\nline two, with "
            "comma\ta.example.com,b.example.com\t\t\t\n"
            "destinations\t12\ttab\\there\tSNMP\tN\tback\\\\slash \x1b[31mred\t\t\t\t\n"
            "destinations\t8\tbad \\xff byte \\xc3\tT/EC\tN\t\tc.example.com\t\t\t\n"
            "situations\t\tUses_07\t\t\t\t\t07,7,99,99\t07,99\tTDST=07,7,99,99;X=1\n"
            "situations\t\tNo_List\t\t\t\t\t\t\tSEV=1\n"
            "situations\t\tEmpty_List\t\t\t\t\t\t\tTDST=;SEV=2\n");
}

// Bytes that are not UTF-8 text, which a store may hold though edhost lets
// none in, wherever they stand: json says they are bytes and holds them
// whole in base64; csv and tsv write them \xHH with backslashes doubled
// (csv only in such a value); the table shows them \xHH. No byte is
// passed off as a character, as \u00ff would.
TEST(ListingScripts, WriteBytesThatAreNotTextAsBytes) {
  Listing l;
  l.store = "/tmp/st\xffre.db";
  // The name holds both a backslash and a stray byte, the description only a backslash, and one of
  // the two hosts a stray byte: each text, and each entry of a list, is judged by itself.
  l.destinations = {{"9", "na\\me \xfe", "", "N", "C:\\dir", {"h\xff:1", "ok:2"}}};
  // The entry "\xc0" matches no destination, so it shows that the list of missing entries writes
  // bytes in the same way.
  l.situations = rowsOf<SituationRow>({{"Sit\xff", "A=\xfe;TDST=9,\xc0", true, {"9", "\xc0"}}});
  EXPECT_EQ(written(l, ListFormat::json, kDestinations | kSituations, 0),
            "{\n"
            "  \"store\": {\"bytes\": \"L3RtcC9zdP9yZS5kYg==\"},\n"
            "  \"destinations\": [\n"
            "    {\"id\": \"9\", \"name\": {\"bytes\": \"bmFcbWUg/g==\"}, \"type\": \"\", "
            "\"default\": \"N\", \"description\": \"C:\\\\dir\", "
            "\"hosts\": [{\"bytes\": \"aP86MQ==\"}, \"ok:2\"]}\n"
            "  ],\n"
            "  \"situations\": [\n"
            "    {\"name\": {\"bytes\": \"U2l0/w==\"}, \"destinations\": [\"9\", {\"bytes\": "
            "\"wA==\"}], \"missing\": [{\"bytes\": \"wA==\"}], "
            "\"sitinfo\": {\"bytes\": \"QT3+O1REU1Q9OSzA\"}}\n"
            "  ]\n"
            "}\n");
  // The backslash in the name is doubled because \xfe in the same value needs to be unambiguous;
  // "C:\dir" is plain text and stays as it is.
  EXPECT_EQ(written(l, ListFormat::csv, kDestinations, 0),
            "id,name,type,default,description,hosts\r\n"
            "9,na\\\\me \\xfe,,N,C:\\dir,\"h\\xff:1,ok:2\"\r\n");
  EXPECT_EQ(written(l, ListFormat::tsv, kSituations, 0),
            "name\tdestinations\tmissing\tsitinfo\n"
            "Sit\\xff\t9,\\xc0\t\\xc0\tA=\\xfe;TDST=9,\\xc0\n");
  EXPECT_EQ(written(l, ListFormat::table, kSituations, 0),
            "Store /tmp/st\\xffre.db\n"
            "\n"
            "Situations (1):\n"
            "  NAME     DESTINATIONS       SITINFO\n"
            "  Sit\\xff  9, \\xc0 (missing)  A=\\xfe;TDST=9,\\xc0\n");
  // Every base64 length: no padding, one "=", two.
  for (const auto &[bytes, base64] : std::vector<std::pair<std::string, std::string>>{
           {"\xff\xfe\xfd", "//79"}, {"\xff\xfe", "//4="}, {"\xff", "/w=="}}) {
    // Each base64 digit carries six bits. "\xff" is 111111 and 11, filled up to 110000, so the
    // digits 63 and 48, "/w", and "==" completes the group of four.
    Listing one;
    one.store = bytes;
    // With no section chosen, json still writes the store, and no comma follows it.
    EXPECT_EQ(written(one, ListFormat::json, 0, 0),
              "{\n  \"store\": {\"bytes\": \"" + base64 + "\"}\n}\n");
  }
}

TEST(ListingScripts, AnEmptyListingIsItsHeaderAlone) {
  Listing empty;
  empty.store = "s.db";
  // The heading is written even without rows, so a script can tell an empty section from an output
  // that never came. One section alone gets no "section" column.
  EXPECT_EQ(written(empty, ListFormat::csv, kAdministrators, 0),
            "account,granted_by,granted_at\r\n");
  EXPECT_EQ(written(empty, ListFormat::tsv, kDestinations | kAdministrators, 0),
            "section\tid\tname\ttype\tdefault\tdescription\thosts\taccount\tgranted_by\t"
            "granted_at\n");
  // Each chosen section keeps its key with an empty array, so a script need not test whether the
  // key exists.
  EXPECT_EQ(written(empty, ListFormat::json, kAll, 0),
            "{\n"
            "  \"store\": \"s.db\",\n"
            "  \"destinations\": [],\n"
            "  \"situations\": [],\n"
            "  \"administrators\": []\n"
            "}\n");
}

TEST(WriteListing, ReportsAFailedWrite) {
  for (ListFormat format :
       {ListFormat::table, ListFormat::json, ListFormat::csv, ListFormat::tsv}) {
    // On Linux this device opens normally and refuses each write as if the disk were full. stdio
    // buffers short output, so the error may not appear before a flush; writeListing must see it
    // before it returns, not leave it to the caller's fclose.
    std::FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(writeListing(full, people(), format, kAll, 0)) << static_cast<int>(format);
    (void)std::fclose(full);
  }
}

TEST(ParseListFormat, NamesTheFourFormatsExactly) {
  struct Case {
    const char *text;
    bool known;
    // Only compared when the text is known; the {} in the other rows just fills the field.
    ListFormat format;
  };
  // The match is exact: no change of case, no trimming of blanks, no abbreviation such as "js".
  const Case cases[] = {
      {"table", true, ListFormat::table},
      {"json", true, ListFormat::json},
      {"csv", true, ListFormat::csv},
      {"tsv", true, ListFormat::tsv},
      {"JSON", false, {}},
      {"", false, {}},
      {"json ", false, {}},
      {"js", false, {}},
  };
  for (const Case &c : cases) {
    ListFormat format = ListFormat::table;
    // A wrong answer ends the test here, so the format is compared only after a successful parse.
    ASSERT_EQ(parseListFormat(c.text, &format), c.known) << c.text;
    if (c.known) {
      EXPECT_EQ(format, c.format) << c.text;
    }
  }
}

}  // namespace
