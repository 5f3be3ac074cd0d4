// The engine's OS layer, string and time routines, containers and the object
// database with its message dictionary.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "platform/host/host.h"
#include "system/flash.h"

// ---------------------------------------------------------------- OS layer

void* Posix_Malloc(std::size_t bytes) { return std::malloc(bytes); }
void Posix_Free(void* address) { std::free(address); }

// The mutex is a heap-allocated, process-private semaphore with count 1. The handle is written
// only on success, and both failures return POSIX_SEM_CREATE.
int Posix_MutexCreate(PosixMutex* handle) {
    auto* sem = static_cast<sem_t*>(std::malloc(sizeof(sem_t)));
    if (!sem) return POSIX_SEM_CREATE;
    if (sem_init(sem, 0, 1) != 0) {
        std::free(sem);
        return POSIX_SEM_CREATE;
    }
    *handle = sem;
    return 0;
}

// A wait cut short by a signal is started again. Any other failure, or a null handle, gives
// POSIX_SEM_OP.
int Posix_MutexWait(PosixMutex handle) {
    if (!handle) return POSIX_SEM_OP;
    while (sem_wait(static_cast<sem_t*>(handle)) != 0) {
        if (errno != EINTR) return POSIX_SEM_OP;
    }
    return 0;
}

// A semaphore has no owner, so any thread may release it, and an extra release raises the count
// above 1.
int Posix_MutexRelease(PosixMutex handle) {
    if (!handle || sem_post(static_cast<sem_t*>(handle)) != 0) return POSIX_SEM_OP;
    return 0;
}

// Clearing the handle turns a second destroy into a no-op.
void Posix_MutexDestroy(PosixMutex* handle) {
    if (!handle || !*handle) return;
    sem_destroy(static_cast<sem_t*>(*handle));
    std::free(*handle);
    *handle = nullptr;
}

// The thread is created detached, so nobody joins it and its resources go when it exits. The name
// argument is ignored. rc is the error number from pthread_create, which is printed next to the
// common error values.
int Posix_CreateThread(void* (*entry)(void*), const char*, void* argument) {
    pthread_t tid;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&tid, &attr, entry, argument);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::printf("fPosix_CreateThread failed thr_Create - errno %d\n", rc);
        std::printf("EAGAIN: %d EINVAL:%d ENOMEM:%d\n", EAGAIN, EINVAL, ENOMEM);
        return CLI_ERR_THREAD;
    }
    return 0;
}

namespace {
// An optional clock that replaces time(nullptr) when one is set; a null pointer goes back to the
// system time.
std::int64_t (*gClock)() = nullptr;
}

void Posix_SetClock(std::int64_t (*clock)()) { gClock = clock; }
std::int64_t Posix_GetSecs() { return gClock ? gClock() : static_cast<std::int64_t>(std::time(nullptr)); }

namespace {

// Waits up to `ms` for `events` on a socket, taking an interrupted wait up
// again for the rest of its time: 1 ready, 0 time-out, -1 failed.
int poll_for(int socket, short events, long long ms) {
    // The deadline is taken on the monotonic clock, so changing the wall clock does not stretch or
    // cut the wait. For example, with 3000 ms and a signal after 1200 ms, the next poll waits
    // about 1800 ms.
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long endMs = end.tv_sec * 1000LL + end.tv_nsec / 1000000 + ms;
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = endMs - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        // A deadline that has already passed still gets one poll with a zero timeout.
        if (left < 0) left = 0;
        pollfd p{socket, events, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) return 1;
        if (n == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

// Maps poll_for's result: ready gives 0, a time-out gives SOCKET_ERR_TIMEOUT, and a failure gives
// SOCKET_ERR_WAIT.
int Posix_SocketDataAvailable(int socket, int seconds) {
    int rc = poll_for(socket, POLLIN, seconds * 1000LL);
    return rc > 0 ? 0 : rc == 0 ? SOCKET_ERR_TIMEOUT : SOCKET_ERR_WAIT;
}

// Waits 10 seconds for a one-byte read and 30 for a larger one. It returns the byte count, 0 when
// the peer has closed, a wait error, or CLI_ERR_ACCESS.
int Posix_SocketRead(int socket, void* buffer, int size) {
    int rc = Posix_SocketDataAvailable(socket, size == 1 ? 10 : 30);
    if (rc != 0) return rc;
    for (;;) {
        ssize_t n = recv(socket, buffer, static_cast<std::size_t>(size), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return CLI_ERR_ACCESS;
    }
}

// Sends without blocking and without SIGPIPE, and resumes after each partial send. A length of
// zero or less writes nothing and returns 0. A send that returns 0, or any other error, gives
// CLI_ERR_ACCESS.
int Posix_SocketWrite(int socket, const void* bytes, int length) {
    const char* p = static_cast<const char*>(bytes);
    std::size_t left = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (left > 0) {
        ssize_t n = send(socket, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ready = poll_for(socket, POLLOUT, POSIX_PEER_STALL_MS);
            if (ready > 0) continue;
            // A peer that takes nothing for so long is dropped as if it had
            // closed: its session's read ends, and no writer waits on it again.
            if (ready == 0) shutdown(socket, SHUT_RDWR);
        }
        return CLI_ERR_ACCESS;
    }
    return 0;
}

// Returns the IPv4 peer address in host byte order and caches it in session->clientAddr. It
// returns 0 for no socket, a failed lookup or a non-IPv4 peer, and leaves the cache unchanged in
// those cases.
std::uint32_t Posix_GetClientAddr(CliSession* session) {
    if (!session || session->socket <= 0) return 0;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(session->socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET)
        return 0;
    session->clientAddr = ntohl(peer.sin_addr.s_addr);
    return session->clientAddr;
}

// Level 0 is silent, and a null text prints as empty.
void Posix_LogError(int level, const char* text) {
    if (level == 0) return;
    std::printf("ErrLog:  Error Level=%d\t[%s]\n", level, text ? text : "");
    std::fflush(stdout);
}

namespace {
// Looks up the code's text in the open-control dictionary. While that dictionary has no default
// text, the log line has an empty message.
void logMsg(int level, int code) {
    const char* text = nullptr;
    MsgHdlr_RetrieveOpenControlMessage(code, &text);
    Posix_LogError(level, text);
}
}  // namespace

// server->socket stays -1 until every step succeeds, and every failure closes the socket it made.
// Without a configured listen address the server binds to all interfaces, while a configured
// address that does not parse fails. A failure of SO_REUSEADDR is logged but not fatal.
int SOCKET_OpenServer(SocketServer* server, int port) {
    if (!server) return CLI_ERR_ACCESS;
    server->socket = -1;
    server->port = port;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        logMsg(3, SOCKET_ERR_SOCKET);
        return CLI_ERR_ACCESS;
    }
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) logMsg(3, SOCKET_ERR_SOCKET);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const std::string& address = platform_options().listen_address;
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        close(s);
        return CLI_ERR_ACCESS;
    }
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        std::printf("Bind failed w/ error: %d - %s, %s:%d\n", err, std::strerror(err),
                    address.empty() ? "0.0.0.0" : address.c_str(), port);
        logMsg(3, SOCKET_ERR_BIND);
        close(s);
        return CLI_ERR_ACCESS;
    }
    if (listen(s, 20) != 0) {
        logMsg(3, SOCKET_ERR_LISTEN);
        close(s);
        return CLI_ERR_ACCESS;
    }
    server->socket = s;
    return 0;
}

// Retries an accept cut short by a signal. Any other failure closes the listening socket and opens
// it again on port, and still returns SOCKET_ERR_ACCEPT even when the reopen works.
int SOCKET_Accept(SocketServer* server, int* out, int port) {
    if (!server || !out) return SOCKET_ERR_ACCEPT;
    for (;;) {
        int s = accept4(server->socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) {
            *out = s;
            return 0;
        }
        if (errno == EINTR) continue;
        break;
    }
    logMsg(3, SOCKET_ERR_ACCEPT);
    if (server->socket >= 0) close(server->socket);
    SOCKET_OpenServer(server, port);
    return SOCKET_ERR_ACCEPT;
}

int SOCKET_Close(int socket) { return close(socket) == 0 ? 0 : CLI_ERR_ACCESS; }

// ---------------------------------------------------------------- engine start

void Ignite_Database() {}

// Steps run in order and the first failure is returned: pool reserve, memory manager, message
// handler, the first hook before the database exists, construction, lock-down, then the second
// hook. Only negative database results count as failures, and only those are logged.
int OCB_Init(const OcbStartRecord* start) {
    CLI_DB_PoolReserveInit();
    int rc = MemMgr_Init();
    if (rc) return rc;
    rc = MsgHdlr_SystemInit();
    if (rc) return rc;
    if (start && start->first) start->first(start->argument);
    rc = DB_Construct();
    if (rc < 0) {
        Posix_LogError(4, "Unable to build the OCB");
        return rc;
    }
    Ignite_Database();
    rc = DB_LockDown();
    if (rc < 0) {
        Posix_LogError(4, "Unable to lock down the OCB");
        return rc;
    }
    if (start && start->second) start->second();
    return 0;
}

// The start record has no hooks. A failure is printed and the function returns normally.
void cli_init() {
    bootParamUpdate();
    CLI_USER_load();
    OcbStartRecord start{};
    if (OCB_Init(&start) < 0) {
        std::printf("Error -- unable to initialize the OCB\r\n");
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------- strings and time

void MEMSET(void* dst, int c, std::size_t n) {
    // The null-checked MEMSET and MEMCPY copy byte by byte and do nothing for a null pointer.
    if (!dst) return;
    auto* d = static_cast<unsigned char*>(dst);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
}

void MEMCPY(void* dst, const void* src, std::size_t n) {
    if (!dst || !src) return;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
}

std::size_t STRLEN(const char* s) { return s ? std::strlen(s) : 0; }

char* STRCPY(char* dst, const char* src) {
    // A null destination or source copies nothing and returns dst unchanged; the same holds for
    // the other STR copy and join routines.
    if (!dst || !src) return dst;
    return std::strcpy(dst, src);
}

char* STRNCPY(char* dst, const char* src, std::size_t n) {
    if (!dst || !src) return dst;
    return std::strncpy(dst, src, n);
}

char* STRCAT(char* dst, const char* src) {
    if (!dst || !src) return dst;
    return std::strcat(dst, src);
}

char* STRNCAT(char* dst, const char* src, std::size_t n) {
    if (!dst || !src) return dst;
    // A count of 0 is taken as 1.
    return std::strncat(dst, src, n ? n : 1);
}

int STRCMP(const char* a, const char* b) {
    // Two nulls compare equal, and a null sorts before any string. Bytes compare as unsigned.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    auto* x = reinterpret_cast<const unsigned char*>(a);
    auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) ++x, ++y;
    return *x - *y;
}

int STRNCMP(const char* a, const char* b, std::size_t n) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // A count of 0 still compares the first character.
    if (n < 1) n = 1;
    auto* x = reinterpret_cast<const unsigned char*>(a);
    auto* y = reinterpret_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i] || !x[i]) return x[i] - y[i];
    }
    return 0;
}

int STRICMP(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // Only ASCII letters are folded to upper case, so "abc" against "ABD" gives 'C'-'D', which is
    // -1.
    auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    auto* x = reinterpret_cast<const unsigned char*>(a);
    auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && up(*x) == up(*y)) ++x, ++y;
    return up(*x) - up(*y);
}

const char* STRCHR(const char* s, int c) {
    // Searching for 0 returns null, where strchr would return the terminator.
    if (!s || c == 0) return nullptr;
    return std::strchr(s, c);
}

std::size_t STRSPN(const char* s, const char* accept) {
    if (!s || !accept) return 0;
    return std::strspn(s, accept);
}

const char* STRPBRK(const char* s, const char* accept) {
    if (!s || !accept) return nullptr;
    return std::strpbrk(s, accept);
}

char* STRTOK_REENTRANT(char* s, const char* delim, char** save) {
    if (!delim || !save) return nullptr;
    return strtok_r(s, delim, save);
}

// Takes an optional sign and then digits only. Any other character, including a space, makes the
// result 0, and "" gives 0. Digits stop being added once the value reaches 10^10. For example,
// "-42" gives -42 and "12a" gives 0.
int ATOI(const char* s) {
    if (!s) return 0;
    int sign = 1;
    if (*s == '-' || *s == '+') sign = (*s++ == '-') ? -1 : 1;
    long long v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return 0;
        if (v < 10000000000LL) v = v * 10 + (*s - '0');
    }
    return static_cast<int>(sign * v);
}

int ISDIGIT(int c) { return c >= '0' && c <= '9'; }
int ISALPHA(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int ISALPHANUMERIC(int c) { return ISALPHA(c) || ISDIGIT(c) || c == '_'; }
// Tab through carriage return, plus space.
int ISWSPACE(int c) { return (c >= '\t' && c <= '\r') || c == ' '; }

// Writes asctime's layout, in UTC and without the newline, into at most 25 bytes. Negative times
// are treated as 0. For example, 2678400 is 31 days, so the weekday is (31+4)%7=0 and the output
// is "Sun Feb  1 00:00:00 1970".
void ASCTIME(std::int64_t seconds, char* out) {
    if (!out) return;
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (seconds < 0) seconds = 0;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    int weekday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
    int year = 1970;
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    while (days >= (leap(year) ? 366 : 365)) days -= leap(year++) ? 366 : 365;
    static constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    for (; month < 11; ++month) {
        int len = kLen[month] + (month == 1 && leap(year) ? 1 : 0);
        if (days < len) break;
        days -= len;
    }
    std::snprintf(out, 25, "%s %s %2d %02d:%02d:%02d %04d", kDays[weekday], kMonths[month],
                  static_cast<int>(days + 1), static_cast<int>(rest / 3600),
                  static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60), year % 10000);
}

// ---------------------------------------------------------------- containers

ListNode* List_Construct() { return static_cast<ListNode*>(CLI_CALLOC(1, sizeof(ListNode))); }

// Calls destroy on each non-null object, frees every node and clears the head. A null destroy
// leaves the list untouched.
void List_Destruct(ListNode** list, void (*destroy)(void*)) {
    if (!list || !*list || !destroy) return;
    for (ListNode* n = *list; n;) {
        ListNode* next = n->next;
        if (n->object) destroy(n->object);
        CLI_FREE(n);
        n = next;
    }
    *list = nullptr;
}

void List_Destruct_Param(ListNode** list, void (*destroy)(void*, void*), void* param) {
    if (!list || !*list || !destroy) return;
    for (ListNode* n = *list; n;) {
        ListNode* next = n->next;
        if (n->object) destroy(n->object, param);
        CLI_FREE(n);
        n = next;
    }
    *list = nullptr;
}

HashTable* HASH_Construct() { return static_cast<HashTable*>(CLI_CALLOC(1, sizeof(HashTable))); }

// Walks only the key's bucket, and compare receives the stored object and the key. Because
// additions go to the front, the most recent match is found first.
void* HASH_FindObject(HashTable* table, const void* key, HashFn hash, HashCompareFn compare) {
    if (!table || !hash || !compare) return nullptr;
    for (HashChain* c = table->buckets[hash(key) % HASH_BUCKETS]; c; c = c->next)
        if (compare(c->object, key) == 0) return c->object;
    return nullptr;
}

// Duplicates are not checked: a newer object shadows an older one with the same key. A failed
// allocation returns MEMMGR_EXHAUSTED and leaves the table unchanged.
int HASH_AddObject(HashTable* table, void* object, const void* key, HashFn hash) {
    if (!table || !hash) return CLI_ERR_MISSING_ARG;
    auto* c = static_cast<HashChain*>(CLI_CALLOC(1, sizeof(HashChain)));
    if (!c) return MEMMGR_EXHAUSTED;
    HashChain*& head = table->buckets[hash(key) % HASH_BUCKETS];
    c->object = object;
    c->next = head;
    head = c;
    return 0;
}

// Frees the chains and the table but not the objects they point to.
void HASH_Destruct(HashTable** table) {
    if (!table || !*table) return;
    for (HashChain*& head : (*table)->buckets) {
        while (head) {
            HashChain* next = head->next;
            CLI_FREE(head);
            head = next;
        }
    }
    CLI_FREE(*table);
    *table = nullptr;
}

// ---------------------------------------------------------------- object database

namespace {

// A name and value pair stored in the database table, keyed by name.
struct DataElement {
    const char* name;
    const char* value;
};

// One message dictionary: a message table plus the text returned for any code.
struct MsgSlot {
    HashTable* messages;
    const char* defaultText;
};

HashTable* gDatabase = nullptr;
bool gLockedDown = false;
MsgSlot gDictionary[10];
std::uint16_t gOpenControl = 0;

// Sums the name's bytes, so "ab" gives 97+98=195. Names with the same letters in any order land in
// the same bucket, and a null name gives 0.
std::uint32_t nameHash(const void* key) {
    std::uint32_t sum = 0;
    for (auto* p = static_cast<const unsigned char*>(key); p && *p; ++p) sum += *p;
    return sum;
}
int nameCompare(const void* object, const void* key) {
    return STRCMP(static_cast<const DataElement*>(object)->name, static_cast<const char*>(key));
}

}  // namespace

int DB_Construct() {
    gDatabase = HASH_Construct();
    if (!gDatabase) return MEMMGR_EXHAUSTED;
    gLockedDown = false;
    return 0;
}

int DB_LockDown() {
    gLockedDown = true;
    return 0;
}

// Reports type 2 for every name.
int DB_ElementType(const char*, std::uint16_t* type) {
    if (type) *type = 2;  // every element is a plain one here
    return 0;
}

// The value is cleared first, so an unknown name, or one without a value, reads as an empty string
// with result 0. The caller's buffer must hold the whole stored value.
int DB_ReadData(CliSession*, const char* name, char* value, const char*) {
    if (!value) return CLI_ERR_NOT_FOUND;
    value[0] = '\0';
    auto* e = static_cast<DataElement*>(HASH_FindObject(gDatabase, name, nameHash, nameCompare));
    if (e && e->value) std::strcpy(value, e->value);
    return 0;
}

// The length is set to 0 first and filled in only when the read succeeds.
int CLI_ODB_ReadValueFromODB(CliSession* session, const char* name, const char* index, char* value,
                             int* length) {
    if (length) *length = 0;
    std::uint16_t type = 0;
    DB_ElementType(name, &type);
    int rc = DB_ReadData(session, name, value, index);
    if (rc == 0 && length) *length = static_cast<int>(STRLEN(value));
    return rc;
}

// Empties all ten dictionaries and selects dictionary 0 as the open-control one.
int MsgHdlr_SystemInit() {
    for (auto& slot : gDictionary) slot = MsgSlot{};
    gOpenControl = 0;
    return 0;
}

// Dictionaries 0 to 9 are accepted. The code is ignored and the slot's default text is returned,
// which is null after MsgHdlr_SystemInit.
int MsgHdlr_RetrieveMessage(int code, std::uint16_t dictionary, const char** text) {
    if (dictionary > 9) return CLI_ERR_INVALID;
    if (!text) return CLI_ERR_NOT_FOUND;
    *text = nullptr;
    const MsgSlot& slot = gDictionary[dictionary];
    (void)code;  // the dictionary holds no messages
    *text = slot.defaultText;
    return 0;
}

int MsgHdlr_RetrieveOpenControlMessage(int code, const char** text) {
    if (!text) return CLI_ERR_NOT_FOUND;
    *text = nullptr;
    return MsgHdlr_RetrieveMessage(code, gOpenControl, text);
}

// The cache starts with an empty list. If the list cannot be made, the cache is freed and place is
// left untouched.
int Cache_Construct(CliCache** place, std::uint32_t flags) {
    if (!place) return CLI_ERR_ACCESS;
    auto* cache = static_cast<CliCache*>(CLI_CALLOC(1, sizeof(CliCache)));
    if (!cache) return MEMMGR_EXHAUSTED;
    cache->objects = List_Construct();
    if (!cache->objects) {
        CLI_FREE(cache);
        return MEMMGR_EXHAUSTED;
    }
    cache->flags = flags;
    *place = cache;
    return 0;
}

int Cache_Destruct(CliSession*, CliCache** place) {
    if (!place || !*place) return CLI_ERR_NOT_FOUND;
    // The no-op destroyer frees the list nodes but leaves the cached objects alone.
    List_Destruct(&(*place)->objects, [](void*) {});
    CLI_FREE(*place);
    *place = nullptr;
    return 0;
}
