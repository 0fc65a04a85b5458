// SPDX-License-Identifier: Apache-2.0
/* The public rules of <edhost/rules.h>, called from C as a command library
 * of a third party calls them, each against a table of cases. */
#include <edhost/rules.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition, ...)                     \
  do {                                            \
    if (!(condition)) {                           \
      printf("FAIL %s:%d: ", __FILE__, __LINE__); \
      printf(__VA_ARGS__);                        \
      printf("\n");                               \
      ++failures;                                 \
    }                                             \
  } while (0)

static const char *shown(const char *text) { return text != NULL ? text : "(null)"; }

/* The destination-list test: the first TDST entry only, runs of ";" and ","
 * and "=" only separate, whole entries compared exactly, nothing trimmed. */
static void sitinfoNames(void) {
  static const struct {
    const char *sitinfo;
    const char *id;
    int names;
  } cases[] = {
      {"TDST=7", "7", 1},
      {"TDST=17", "7", 0},
      {"TDST=07", "7", 0},
      {"TDST=7", "07", 0},
      {"TDST=70", "7", 0},
      {"A=1;TDST=3,7", "7", 1},
      {"TDST=3;TDST=7", "7", 0}, /* only the first TDST entry counts */
      {"TDST=;TDST=7", "7", 0},
      {";;TDST=,,7,,;;", "7", 1},
      {"TDST==7", "7", 1},  /* a run of "=" after the name */
      {"TDST=7=8", "8", 0}, /* the list ends at the next "=" */
      {"TDST=3,7=8", "7", 1},
      {"tdst=7", "7", 0},
      {"TDSTX=7", "7", 0},
      {"XTDST=7", "7", 0},
      {"A=TDST=7", "7", 0}, /* a value that reads TDST is no entry name */
      {"TDST", "7", 0},
      {"TDST= 7", "7", 0}, /* nothing trimmed */
      {"TDST=7 ", "7", 0},
      {"TDST= 7", " 7", 1},
      {"TDST=7;", "7", 1},
      {"TDST=7", "", 0},
      {"", "7", 0},
      {"TDST=O'Hara", "O'Hara", 1},
      {NULL, "7", 0},
      {"TDST=7", NULL, 0},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const int names = edhost_sitinfo_names(cases[i].sitinfo, cases[i].id);
    CHECK(names == cases[i].names, "edhost_sitinfo_names(%s, %s) is %d, not %d",
          shown(cases[i].sitinfo), shown(cases[i].id), names, cases[i].names);
  }
}

struct Joined {
  char text[64];
  int stopAfter; /* stop the walk after this many entries; 0: never */
  int seen;
};

static int join(const char *entry, void *context) {
  struct Joined *joined = (struct Joined *)context;
  if (joined->seen > 0) {
    strncat(joined->text, "|", sizeof joined->text - strlen(joined->text) - 1);
  }
  strncat(joined->text, entry, sizeof joined->text - strlen(joined->text) - 1);
  ++joined->seen;
  return joined->stopAfter != 0 && joined->seen == joined->stopAfter;
}

static void destinationList(void) {
  static const struct {
    const char *sitinfo;
    int stopAfter;
    int count;
    const char *entries;
  } cases[] = {
      {"TDST=3,7", 0, 2, "3|7"},
      {",,", 0, EDHOST_RULES_NO_LIST, ""},
      {"A=1;B=2", 0, EDHOST_RULES_NO_LIST, ""},
      {"", 0, EDHOST_RULES_NO_LIST, ""},
      {"TDST=", 0, 0, ""},
      {"TDST", 0, 0, ""},
      {"TDST=,,;TDST=7", 0, 0, ""},
      {";TDST===,,3,,7,;", 0, 2, "3|7"},
      {"TDST=3,3", 0, 2, "3|3"}, /* as often as the list names it */
      {"TDST=a b, c", 0, 2, "a b| c"},
      {"TDST=1,2,3", 2, 2, "1|2"}, /* stopped after the second */
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct Joined joined = {"", 0, 0};
    int count;
    joined.stopAfter = cases[i].stopAfter;
    count = edhost_destination_list(cases[i].sitinfo, join, &joined);
    CHECK(count == cases[i].count && strcmp(joined.text, cases[i].entries) == 0,
          "edhost_destination_list(%s) is %d [%s], not %d [%s]", cases[i].sitinfo, count,
          joined.text, cases[i].count, cases[i].entries);
    if (cases[i].stopAfter == 0) {
      count = edhost_destination_list(cases[i].sitinfo, NULL, NULL);
      CHECK(count == cases[i].count, "counting %s gives %d, not %d", cases[i].sitinfo, count,
            cases[i].count);
    }
  }
  CHECK(edhost_destination_list(NULL, join, NULL) == EDHOST_RULES_NO_LIST,
        "a null SITINFO has a list");
}

/* Strict: digits only, 0 to 999, leading zeros allowed and dropped. */
static void destinationId(void) {
  static const struct {
    const char *text;
    int ok;
    int id;
  } cases[] = {
      {"7", 1, 7},     {"007", 1, 7},
      {"0", 1, 0},     {"000", 1, 0},
      {"999", 1, 999}, {"0000000000000000000000000999", 1, 999},
      {"1000", 0, 0},  {"99999999999999999999", 0, 0}, /* beyond 64 bits */
      {"", 0, 0},      {"+7", 0, 0},
      {"-0", 0, 0},    {"-7", 0, 0},
      {" 7", 0, 0},    {"7 ", 0, 0},
      {"7a", 0, 0},    {"0x7", 0, 0},
      {"7.0", 0, 0},   {"\xd9\xa7", 0, 0}, /* a digit of another script */
      {NULL, 0, 0},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int id = -12345;
    const int ok = edhost_read_destination_id(cases[i].text, &id);
    const int expected = cases[i].ok ? cases[i].id : -12345; /* untouched when refused */
    CHECK(ok == cases[i].ok && id == expected, "edhost_read_destination_id(%s) is %d with %d",
          shown(cases[i].text), ok, id);
    CHECK(edhost_read_destination_id(cases[i].text, NULL) == cases[i].ok,
          "testing %s alone gives another answer", shown(cases[i].text));
  }
}

static void sqlLiteral(void) {
  static const struct {
    const char *text;
    const char *literal;
  } cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"O'Hara", "'O''Hara'"},
      {"'", "''''"},
      {"''", "''''''"},
      {"x' OR '1'='1", "'x'' OR ''1''=''1'"},
      {"a;--\\n\"", "'a;--\\n\"'"}, /* only the single quote is special */
      {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'"},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char buffer[64];
    const size_t length = edhost_sql_literal(cases[i].text, buffer, sizeof buffer);
    CHECK(length == strlen(cases[i].literal) && strcmp(buffer, cases[i].literal) == 0,
          "edhost_sql_literal(%s) is %zu [%s], not [%s]", cases[i].text, length, buffer,
          cases[i].literal);
    CHECK(edhost_sql_literal(cases[i].text, NULL, 0) == length,
          "the length of %s's literal differs without a buffer", cases[i].text);
  }

  /* As snprintf: cut to the buffer, always ended, the whole length told. */
  {
    static const struct {
      size_t size;
      const char *written;
    } cuts[] = {{1, ""}, {2, "'"}, {5, "'O''"}, {9, "'O''Hara"}, {10, "'O''Hara'"}};
    for (i = 0; i < sizeof cuts / sizeof cuts[0]; ++i) {
      char buffer[16];
      size_t length;
      memset(buffer, '#', sizeof buffer);
      length = edhost_sql_literal("O'Hara", buffer, cuts[i].size);
      CHECK(length == 9 && strcmp(buffer, cuts[i].written) == 0 && buffer[cuts[i].size] == '#',
            "O'Hara in %zu bytes is %zu [%s], not [%s]", cuts[i].size, length, buffer,
            cuts[i].written);
    }
  }

  /* Refused: 0, and the buffer left alone. */
  {
    char buffer[8] = "kept";
    CHECK(edhost_sql_literal(NULL, buffer, sizeof buffer) == 0 && strcmp(buffer, "kept") == 0,
          "a null text gives a literal");
    CHECK(edhost_sql_literal("x", NULL, 8) == 0, "a null buffer of 8 bytes is written");
  }
}

static void optionValue(void) {
  static const struct {
    const char *word;
    const char *longName;
    const char *shortName;
    const char *value; /* null: no joined value */
  } cases[] = {
      {"--id=7", "--id", "-i", "7"},
      {"--ID=7", "--id", "-i", "7"},
      {"--id=", "--id", "-i", ""},
      {"--id=a=b", "--id", "-i", "a=b"},
      {"--id", "--id", "-i", NULL}, /* the value is the next word */
      {"--id7", "--id", "-i", NULL},
      {"--idx=7", "--id", "-i", NULL},
      {"--i=7", "--id", "-i", NULL},
      {"-i7", "--id", "-i", "7"},
      {"-I7", "--id", "-i", "7"},
      {"-i=7", "--id", "-i", "7"},
      {"-i=", "--id", "-i", ""},
      {"-i==7", "--id", "-i", "=7"},
      {"-i", "--id", "-i", NULL},
      {"-x7", "--id", "-i", NULL},
      {"i7", "--id", "-i", NULL},
      {"--id=7", NULL, "-i", NULL},
      {"-i7", "--id", NULL, NULL},
      {"--property=NAME=x", "--property", "-p", "NAME=x"},
      {"-pNAME=x", "--property", "-p", "NAME=x"},
      {NULL, "--id", "-i", NULL},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const char *value = edhost_option_value(cases[i].word, cases[i].longName, cases[i].shortName);
    const int same = value == NULL || cases[i].value == NULL ? value == cases[i].value
                                                             : strcmp(value, cases[i].value) == 0;
    CHECK(same, "edhost_option_value(%s, %s, %s) is %s, not %s", shown(cases[i].word),
          shown(cases[i].longName), shown(cases[i].shortName), shown(value), shown(cases[i].value));
    if (value != NULL) {
      const size_t at = (size_t)(value - cases[i].word);
      CHECK(at <= strlen(cases[i].word), "the value of %s is not inside the word", cases[i].word);
    }
  }
}

int main(void) {
  sitinfoNames();
  destinationList();
  destinationId();
  sqlLiteral();
  optionValue();
  if (failures != 0) {
    printf("%d failure(s)\n", failures);
    return 1;
  }
  printf("every rule holds\n");
  return 0;
}
