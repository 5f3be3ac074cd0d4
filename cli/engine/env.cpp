// Session environments: the session record, its state, the level chain and
// the parse records, all from the engine's pool.
#include <cstring>
#include <mutex>
#include <optional>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// Hooks for per-session custom data, called when a session record is made and freed; null means no
// hook.
CliCustomConstruct gConstruct = nullptr;
CliCustomDestruct gDestruct = nullptr;
// Recursive so that code already holding CLI_SESSION_Lock can call the teardown functions, which
// take the lock again.
std::recursive_mutex gSessionLock;

// The element callback for List_Destruct: each object in objectList is released with CLI_FREE.
void destroy_object(void* object) { CLI_FREE(object); }

// A continuation level shares the parse record of the level it continues and is flagged so
// free_level leaves that record alone; any other level gets a fresh zeroed record. Either way, the
// record's back-pointer moves to the new level.
CmdLevel* new_level(ParseWork* shared) {
    auto* level = static_cast<CmdLevel*>(CLI_CALLOC(1, sizeof(CmdLevel)));
    if (!level) return nullptr;
    if (shared) {
        level->parseWork = shared;
        level->flags = LVL_CONTINUATION;
    } else {
        level->parseWork = static_cast<ParseWork*>(CLI_CALLOC(1, sizeof(ParseWork)));
        if (!level->parseWork) {
            CLI_FREE(level);
            return nullptr;
        }
    }
    level->parseWork->level = level;
    return level;
}

void free_level(CmdLevel* level) {
    if (!(level->flags & LVL_CONTINUATION)) CLI_FREE(level->parseWork);
    CLI_FREE(level);
}

// Takes a level out of the doubly linked chain and moves the chain head when the level was first;
// the level's own links are left as they were.
void unlink(CliSessionState* st, CmdLevel* level) {
    if (level->previous) level->previous->next = level->next;
    else st->levels = level->next;
    if (level->next) level->next->previous = level->previous;
}

}  // namespace

void CLI_SESSION_Lock() { gSessionLock.lock(); }
void CLI_SESSION_Unlock() { gSessionLock.unlock(); }

int ENVIRONMENT_Construct(int socket, CliSession** out) {
    if (!out) return CLI_ERR_MISSING_ARG;
    auto* s = static_cast<CliSession*>(CLI_CALLOC(1, sizeof(CliSession)));
    if (!s) return MEMMGR_EXHAUSTED;
    s->postValid = 1;
    s->socket = socket;
    s->objectList = List_Construct();
    if (!s->objectList) {
        CLI_FREE(s);
        return MEMMGR_EXHAUSTED;
    }
    // The hooks are installed on every construct, so they replace any set earlier through
    // ENVIRONMENT_SetUpCustomVectors.
    ENVIRONMENT_SetUpCustomVectors(cliEnvCustomConstruct, cliEnvCustomDestruct);
    // A failing construct hook undoes the list and the record, and MEMMGR_EXHAUSTED is reported
    // whatever the hook returned.
    if (gConstruct && gConstruct(s, &s->customData) != 0) {
        List_Destruct(&s->objectList, destroy_object);
        CLI_FREE(s);
        return MEMMGR_EXHAUSTED;
    }
    *out = s;
    return 0;
}

void ENVIRONMENT_SetUpCustomVectors(CliCustomConstruct construct, CliCustomDestruct destruct) {
    gConstruct = construct;
    gDestruct = destruct;
}

int ENVIRONMENT_Destruct(CliSession** holder) {
    if (!holder || !*holder) return CLI_ERR_EMPTY;
    CliSession* s = *holder;
    // Teardown order: owned objects, then the cache, then the custom-data hook, then the record;
    // the caller's pointer is set to null.
    List_Destruct(&s->objectList, destroy_object);
    Cache_Destruct(s, &s->objectCache);
    if (gDestruct) gDestruct(s->customData);
    s->customData = nullptr;
    CLI_FREE(s);
    *holder = nullptr;
    return 0;
}

void* ENVIRONMENT_GetPointerToCustomData(CliSession* session) {
    return session ? session->customData : nullptr;
}

void ENVIRONMENT_SetPostInvalid(CliSession* session) {
    if (session) session->postValid = 0;
}

int CLI_DB_EnvironmentCreate(CliSession** out, TelnetChannel* channel) {
    if (!out) return CLI_ERR_MISSING_ARG;
    // A session already in *out is kept and reported as success, so repeated calls do nothing.
    if (*out) return 0;
    CliSession* s = nullptr;
    int rc = ENVIRONMENT_Construct(channel ? channel->socket : 0, &s);
    if (rc) return rc;
    auto* st = static_cast<CliSessionState*>(CLI_CALLOC(1, sizeof(CliSessionState)));
    char* line = static_cast<char*>(CLI_CALLOC(1, CLI_LINE_CAPACITY));
    // State is not attached yet, so partial allocations are released by hand and only the bare
    // environment is destroyed.
    if (!st || !line) {
        CLI_FREE(st);
        CLI_FREE(line);
        ENVIRONMENT_Destruct(&s);
        return CLI_ERR_NO_MEMORY;
    }
    s->state = st;
    st->line = line;
    st->lineCapacity = CLI_LINE_CAPACITY;
    st->channel = channel;
    st->errorColumn = -1;
    // From here on, state is attached, so failures go through CLI_DB_EnvironmentDestroy, which
    // frees whatever the state holds.
    rc = Cache_Construct(&s->objectCache, 3);
    if (rc < 0) {
        CLI_DB_EnvironmentDestroy(s);
        return rc;
    }
    rc = CLI_HIST_InitHistInfo(s);
    if (rc) {
        CLI_DB_EnvironmentDestroy(s);
        return rc;
    }
    st->levels = new_level(nullptr);
    if (!st->levels) {
        CLI_DB_EnvironmentDestroy(s);
        return CLI_ERR_NO_MEMORY;
    }
    st->modeNode = CLI_DB_GetRootNode();
    // The channel points back to its session only once every step has succeeded.
    if (channel) channel->session = s;
    *out = s;
    return 0;
}

int CLI_DB_EnvironmentReset(CliSession* session) {
    if (!session || !session->state) return CLI_ERR_MISSING_ARG;
    CliSessionState* st = session->state;
    // Returns to the root mode and rebuilds the object cache; the cache's result becomes the
    // return value.
    st->modeNode = CLI_DB_GetRootNode();
    st->paramMatcher = CLI_DB_UnnamedMatcher;
    CLI_EXT_OutputReset(session);
    Cache_Destruct(session, &session->objectCache);
    return Cache_Construct(&session->objectCache, 3);
}

int CLI_DB_EnvironmentDestroy(CliSession* session) {
    if (!session) return CLI_ERR_EMPTY;
    std::lock_guard<std::recursive_mutex> lock(gSessionLock);
    CliSessionState* st = session->state;
    // A session without state returns 0, and its record is not freed.
    if (!st) return 0;
    for (CmdLevel* l = st->levels; l;) {
        CmdLevel* next = l->next;
        free_level(l);
        l = next;
    }
    st->levels = nullptr;
    CLI_EXT_FreeOutput(session);
    CLI_FREE(st->history.ring);
    CLI_FREE(st->line);
    CLI_FREE(st);
    session->state = nullptr;
    return ENVIRONMENT_Destruct(&session);
}

CmdLevel* CLI_DB_DeepestLevel(CliSession* session) {
    if (!session || !session->state) return nullptr;
    CmdLevel* l = session->state->levels;
    while (l && l->next) l = l->next;
    return l;
}

CmdLevel* CLI_DB_WorkingLevel(CliSession* session) {
    if (!session || !session->state) return nullptr;
    for (CmdLevel* l = session->state->levels; l; l = l->next)
        if (l->depth == session->state->modeDepth && !(l->flags & LVL_CONTINUATION)) return l;
    return CLI_DB_DeepestLevel(session);
}

int CLI_DB_AddLevel(CliSession* session, int continuation, CmdLevel** out) {
    CliSessionState* st = session->state;
    CmdLevel* last = CLI_DB_DeepestLevel(session);
    // An empty chain gets a first level; its depth stays 0 and modeDepth is left unchanged.
    if (!last) {
        st->levels = new_level(nullptr);
        if (!st->levels) return CLI_ERR_NO_MEMORY;
        if (out) *out = st->levels;
        return 0;
    }
    CmdLevel* level = new_level(continuation ? last->parseWork : nullptr);
    if (!level) return CLI_ERR_NO_MEMORY;
    // A continuation keeps the depth of the last level, while a new level raises modeDepth by one
    // and takes that value.
    if (continuation) {
        level->depth = last->depth;
    } else {
        level->depth = ++st->modeDepth;
    }
    level->previous = last;
    last->next = level;
    if (out) *out = level;
    return 0;
}

void CLI_DB_PrepareLevels(CliSession* session) {
    CliSessionState* st = session ? session->state : nullptr;
    if (!st || !st->levels) return;
    CmdLevel* last = CLI_DB_DeepestLevel(session);
    // Levels deeper than modeDepth are dropped from the end; the first level is never dropped.
    while (last && last != st->levels && last->depth > st->modeDepth) {
        CmdLevel* prev = last->previous;
        unlink(st, last);
        free_level(last);
        last = prev;
    }
    // Keep only the first level of the remaining last depth.
    while (last && last != st->levels && last->previous && last->previous->depth == last->depth) {
        CmdLevel* prev = last->previous;
        unlink(st, last);
        free_level(last);
        last = prev;
    }
    if (!last) return;
    // The surviving level is reset for a new parse. With depths 0, 1, 1 (continuation), 2 and
    // modeDepth 1, the loops leave 0 and 1, and the parse record shared with the removed
    // continuation is zeroed and linked back to this level.
    last->node = nullptr;
    last->handler = nullptr;
    last->valueCount = 0;
    last->flags = 0;
    std::memset(last->values, 0, sizeof last->values);
    if (last->parseWork) {
        std::memset(last->parseWork, 0, sizeof *last->parseWork);
        last->parseWork->level = last;
    }
}

int CLI_DB_SessionSetup(const CliSessionSetup& setup, CliSession** out) {
    if (!out) return CLI_ERR_MISSING_ARG;
    *out = nullptr;
    // A script session may draw on the pool's reserve.
    std::optional<CliPoolReserveUse> reserve;
    // The reserve-use object exists only for script sessions and is destroyed when this function
    // returns.
    if (setup.type == CLI_SESSION_SCRIPT) reserve.emplace();
    CliSession* s = nullptr;
    int rc = CLI_DB_EnvironmentCreate(&s, setup.channel);
    if (rc) return rc;
    // Each step runs only if the one before it succeeded; any failure destroys the whole session.
    rc = CLI_DB_EnvironmentReset(s);
    if (!rc) rc = CLI_UTIL_Init(s);
    if (!rc && setup.init) rc = setup.init(s);
    if (rc) {
        CLI_DB_EnvironmentDestroy(s);
        return rc;
    }
    CliSessionState* st = s->state;
    st->lastInputTime = static_cast<std::int32_t>(Posix_GetSecs());
    // loginSec drives the 30-second login check in CLI_EXT_ReadCmd.
    s->loginSec = Posix_GetSecs();
    st->sessionType = setup.type;
    st->send = setup.send;
    // recv is replaced only when one is given; the state is zero-filled, so a session without one
    // has none, and CLI_EXT_ReadCmd returns an empty line at once.
    if (setup.recv) st->recv = setup.recv;
    if (setup.name) {
        // strncpy does not terminate a name of full length, so the byte at CLI_NAME_SIZE is set,
        // which means sessionName needs room for CLI_NAME_SIZE+1 bytes.
        std::strncpy(st->sessionName, setup.name, CLI_NAME_SIZE);
        st->sessionName[CLI_NAME_SIZE] = '\0';
    }
    st->idleTimeout = setup.idleTimeout;
    st->editorKeys.state = ED_NORMAL;
    st->flags |= SF_HARD_WRAP;
    // The 80 by 25 defaults apply only when nothing has set a size earlier, such as the init
    // callback.
    if (st->screenWidth <= 0) CLI_EXT_SetWidth(s, 80);
    if (st->screenHeight <= 0) CLI_EXT_SetHeight(s, 25);
    *out = s;
    return 0;
}

int CLI_DB_SessionTeardown(CliSession* session) {
    std::lock_guard<std::recursive_mutex> lock(gSessionLock);
    return CLI_DB_EnvironmentDestroy(session);
}

void CLI_DB_PoolReserveInit() {
    // A script session: its records, line, history ring, first level with
    // its parse record, and three mode levels (OLT, ONU, UNI or link).
    std::uint32_t need = MemMgr_BlockSize(sizeof(CliSession)) + MemMgr_BlockSize(sizeof(ListNode)) * 2 +
                         MemMgr_BlockSize(sizeof(CliCache)) + MemMgr_BlockSize(sizeof(CliSessionState)) +
                         MemMgr_BlockSize(CLI_LINE_CAPACITY) +
                         MemMgr_BlockSize(CLI_HISTORY_CAPACITY * CLI_LINE_CAPACITY) +
                         4 * (MemMgr_BlockSize(sizeof(CmdLevel)) + MemMgr_BlockSize(sizeof(ParseWork)));
    // Each item is sized through MemMgr_BlockSize before summing: four levels, each with its own
    // parse record, plus the session, two list nodes, cache, state, line and history ring.
    MemMgr_SetReserve(need);
}
