// SPDX-License-Identifier: Apache-2.0
/* counteventdest: how many situations send their events to a destination.
 *
 *   edhost counteventdest --id N
 *
 * A command library of edhost written against the installed interface only
 * (edhost/plugin.h), with the rules that edhost's own commands follow
 * (edhost/rules.h, libedhost-rules.so): it reads the destination's name, then the SITINFO of
 * every situation that has a destination list, and counts the lists that
 * name N. It only reads, so any account may run it. */
#include <edhost/plugin.h>
#include <edhost/rules.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#define MESSAGE_FILE "zixcounteventdestErr.xml"

/* The trace records of this unit and of the entry function. */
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
static TraceFunctionRecord traceRecord = {
    &unitRecord, "counteventdest", 14, __LINE__, &syncCounter, 0x800, 0, 0, {0}};

static int traceLevel(void) {
  return traceRecord.cachedStamp == *traceRecord.syncCounter ? traceRecord.cachedLevel
                                                             : RAS1_Sync(&traceRecord);
}

/* Frees a values array of count strings. */
static void freeValues(char **values, int count) {
  int i;
  if (values == NULL) {
    return;
  }
  for (i = 0; i < count; ++i) {
    free(values[i]);
  }
  free(values);
}

/* Runs one SELECT of one column; 0 with the rows, else the return code 8. */
static int select1(void *hostContext, int *requestOutValue, int level, char *statement, int *rows,
                   char ***values) {
  char *response = NULL;
  int rc;
  *rows = 0;
  *values = NULL;
  if ((level & EDHOST_TRACE_DETAIL) != 0) {
    RAS1_Printf(&traceRecord, __LINE__, "Issuing request [%s]", statement);
  }
  rc = issueSoapRequest(hostContext, statement, NULL, &response, requestOutValue);
  if (rc != 0) {
    if ((level & EDHOST_TRACE_ERROR) != 0) {
      RAS1_Printf(&traceRecord, __LINE__, "request refused with %d", rc);
    }
    return 8;
  }
  rc = parseSoapResponseIntoArray(response, rows, 1, values);
  if (rc != 0) {
    if ((level & EDHOST_TRACE_ERROR) != 0) {
      RAS1_Printf(&traceRecord, __LINE__, "response not read: %d", rc);
    }
    return 8;
  }
  return 0;
}

/* The entry function, exported under the command's name. */
EDHOST_PLUGIN_EXPORT int counteventdest(int argc, char **argv, char **reply, char *unused4,
                                        int unused5, int *requestOutValue, char *firstIndicator,
                                        char *secondIndicator, void *hostContext);

int counteventdest(int argc, char **argv, char **reply, char *unused4, int unused5,
                   int *requestOutValue, char *firstIndicator, char *secondIndicator,
                   void *hostContext) {
  const int level = traceLevel();
  const char *idArgument = NULL;
  int idValue = 0;
  char id[4];
  char statement[128];
  char **values = NULL;
  int rows = 0;
  int rc = 0;
  int i;
  (void)unused4;
  (void)unused5;
  if ((level & EDHOST_TRACE_FLOW) != 0) {
    RAS1_Event(&traceRecord, __LINE__, EDHOST_TRACE_EVENT_ENTRY);
  }
  **reply = '\0';
  /* argv[0] is the program, argv[1] the command; edhost has taken its own
   * options out of the rest. */
  for (i = 2; i < argc; ++i) {
    const char *joined = edhost_option_value(argv[i], "--id", "-i");
    if (joined != NULL) {
      idArgument = joined; /* "--id=N", "-iN" */
    } else if ((strcasecmp(argv[i], "-i") == 0 || strcasecmp(argv[i], "--id") == 0) &&
               i + 1 < argc) {
      idArgument = argv[++i];
    } else {
      snprintf(*reply, EDHOST_REPLY_CAPACITY, "004E@S@1@%.200s", argv[i]);
      rc = 6;
      goto done;
    }
  }
  /* Strictly: digits only, 0 to 999; "007" is 7. */
  if (idArgument == NULL || edhost_read_destination_id(idArgument, &idValue) != 1) {
    /* The argument is the user's: it is cut to what the reply can hold. */
    snprintf(*reply, EDHOST_REPLY_CAPACITY, "001E@S@1@%.200s",
             idArgument != NULL ? idArgument : "");
    rc = 6;
    goto done;
  }
  snprintf(id, sizeof id, "%d", idValue);

  snprintf(statement, sizeof statement, "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=%s", id);
  rc = select1(hostContext, requestOutValue, level, statement, &rows, &values);
  if (rc == 0 && rows != 1) {
    snprintf(*reply, EDHOST_REPLY_CAPACITY, "002E@S@2@%s@HP", id);
    rc = 6;
  }
  if (rc != 0) {
    if (**reply == '\0') {
      strcpy(*reply, "099E@S");
    }
    freeValues(values, rows);
    goto done;
  }
  {
    /* The name is kept for the reply; the store holds at most 128 bytes. */
    char name[129];
    char **sitinfos = NULL;
    int situations = 0;
    int count = 0;
    snprintf(name, sizeof name, "%s", values[0]);
    freeValues(values, rows);
    /* "*" is LIKE's one wildcard in the store's dialect: any run of
     * characters. The exact test is made here, on each list. */
    strcpy(statement, "SELECT SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*'");
    rc = select1(hostContext, requestOutValue, level, statement, &situations, &sitinfos);
    if (rc != 0) {
      strcpy(*reply, "099E@S");
      freeValues(sitinfos, situations);
      goto done;
    }
    for (i = 0; i < situations && rc == 0; ++i) {
      /* The destination-list rule of edhost's commands. */
      const int names = edhost_sitinfo_names(sitinfos[i], id);
      if (names == EDHOST_RULES_NO_MEMORY) {
        strcpy(*reply, "099E@S");
        rc = 8;
      }
      count += names == 1;
    }
    freeValues(sitinfos, situations);
    if (rc != 0) {
      goto done;
    }
    if ((level & EDHOST_TRACE_DETAIL) != 0) {
      RAS1_Printf(&traceRecord, __LINE__, "%d of %d situations name destination %s", count,
                  situations, id);
    }
    snprintf(*reply, EDHOST_REPLY_CAPACITY, "003I@S@3@%s@%s@%d", name, id, count);
  }

done:
  *firstIndicator = 'Y';
  *secondIndicator = 'N';
  if ((level & EDHOST_TRACE_FLOW) != 0) {
    RAS1_Event(&traceRecord, __LINE__, EDHOST_TRACE_EVENT_EXIT_VALUE, rc);
  }
  return rc;
}

/* The registration: one module, one command. */
const ModuleEntry CNT1_entryList[1] = {{"counteventdest", counteventdest}};
static const ModuleRecord moduleRecord = {"counteventdest", CNT1_entryList, 1};

void cnt1entd(void) { vrmcnmnt((ModuleRecord *)&moduleRecord, NULL); }

#ifdef COUNTEVENTDEST_MARKER
/* Without edhost_add_command, which defines it, the interface marker. */
EDHOST_PLUGIN_MAGIC_BLOCK;
#endif
