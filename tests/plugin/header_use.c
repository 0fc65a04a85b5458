// SPDX-License-Identifier: Apache-2.0
/* Every declaration of the installed plug-in interface, used as a command
 * library uses it: compiled as C and as C++ with the header alone. */
#include <edhost/plugin.h>

#include <stdlib.h>
#include <string.h>

/* The services and the registration have exactly these types. */
typedef int (*RequestService)(void *, char *, void *, char **, int *);
typedef int (*ParseService)(char *, int *, int, char ***);
typedef bool (*AuthorizationService)(void);
typedef int (*DisplayService)(char *, char **, char *, int, int, int);
typedef int (*Registration)(ModuleRecord *, void *);
typedef int (*Sync)(TraceFunctionRecord *);
typedef void (*Event)(TraceFunctionRecord *, int, int, ...);
typedef void (*Printf)(TraceFunctionRecord *, int, const char *, ...);

static int32_t syncCounter = 1;
static TraceUnitRecord unitRecord = {{0x90, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02},
                                     __FILE__,
                                     sizeof(__FILE__) - 1,
                                     __DATE__,
                                     sizeof(__DATE__) - 1,
                                     __TIME__,
                                     sizeof(__TIME__) - 1,
                                     "1.15",
                                     4,
                                     "*",
                                     1,
                                     0,
                                     0,
                                     NULL};
static TraceFunctionRecord entryRecord = {&unitRecord, "headeruse", 9, __LINE__, &syncCounter,
                                          0x800,       0,           0, {0}};

static int headeruse(int argc, char **argv, char **reply, char *unused4, int unused5,
                     int *requestOutValue, char *firstIndicator, char *secondIndicator,
                     void *hostContext) {
  RequestService request = issueSoapRequest;
  ParseService parse = parseSoapResponseIntoArray;
  AuthorizationService authorized = getUserAuthorization;
  DisplayService display = displayMsg;
  Sync sync = RAS1_Sync;
  Event event = RAS1_Event;
  Printf print = RAS1_Printf;
  const int level = entryRecord.cachedStamp == *entryRecord.syncCounter ? entryRecord.cachedLevel
                                                                        : sync(&entryRecord);
  char *response = NULL;
  char **values = NULL;
  int rows = 0;
  int rc = 0;
  char number[] = "001I";
  char file[] = "zixheaderuseErr.xml";
  char statement[] = "SELECT COUNT(*) FROM O4SRV.TSITDESC";
  (void)argv;
  (void)unused4;
  (void)unused5;
  if ((level & EDHOST_TRACE_FLOW) != 0) {
    event(&entryRecord, __LINE__, EDHOST_TRACE_EVENT_ENTRY);
  }
  **reply = '\0';
  if (!authorized()) {
    rc = 2;
  } else if (request(hostContext, statement, NULL, &response, requestOutValue) != 0 ||
             parse(response, &rows, 1, &values) != 0 || rows != 1) {
    if ((level & EDHOST_TRACE_ERROR) != 0) {
      print(&entryRecord, __LINE__, "count failed with %d rows", rows);
    }
    rc = 8;
  } else {
    char *parameters[1];
    parameters[0] = values[0];
    display(number, parameters, file, 1, 1, 0);
    if (strlen(values[0]) + 8 < EDHOST_REPLY_CAPACITY) {
      strcpy(*reply, "002I@S@1@");
      strcat(*reply, values[0]);
    }
  }
  if (values != NULL) {
    free(values[0]);
    free(values);
  }
  *firstIndicator = 'Y';
  *secondIndicator = 'N';
  if ((level & EDHOST_TRACE_FLOW) != 0) {
    event(&entryRecord, __LINE__, EDHOST_TRACE_EVENT_EXIT_VALUE, rc);
  }
  return argc > 0 ? rc : EDHOST_TRACE_DETAIL;
}

const ModuleEntry CNT1_entryList[1] = {{"headeruse", headeruse}};
static const ModuleRecord moduleRecord = {"headeruse", CNT1_entryList, 1};

void cnt1entd(void) {
  Registration registration = vrmcnmnt;
  registration((ModuleRecord *)&moduleRecord, NULL);
}

EDHOST_PLUGIN_MAGIC_BLOCK;

/* The marker says the sizes of this header. */
EDHOST_PLUGIN_CHECK(EDHOST_PLUGIN_MAGIC == 0x50484445u, magic_spells_edhp);
EDHOST_PLUGIN_CHECK(EDHOST_MAX_MODULE_ENTRIES == 256, at_most_256_entries);
EDHOST_PLUGIN_CHECK(EDHOST_KEY_NUMBER_LENGTH + 2 < EDHOST_REPLY_CAPACITY, a_key_fits);
