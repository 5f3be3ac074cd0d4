// The CLI engine's run-time library: its memory pool, thin OS layer, string
// and time routines, containers and the object database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/engine/cli_types.h"

// ---------------------------------------------------------------- memory pool
constexpr std::uint32_t MEMMGR_POOL_SIZE = 75000;
constexpr std::uint32_t MEMMGR_GUARD = 0xD0B22368;

enum : int {
    MEMMGR_NO_POOL = -500,
    MEMMGR_ZERO = -501,
    MEMMGR_NO_BLOCK = -502,
    MEMMGR_EXHAUSTED = -503,
    MEMMGR_OVERLAP = -504,
    MEMMGR_BAD_ADDRESS = -505,
    MEMMGR_GUARD_SPOILT = -506,
    MEMMGR_BAD_SIZE = -507,
    POSIX_SEM_CREATE = -1101,
    POSIX_SEM_OP = -1102,
};

// Results and messages of the socket layer (Posix_Socket*, SOCKET_*).
enum : int {
    SOCKET_ERR_WAIT = -1200,     // the wait for data failed
    SOCKET_ERR_SOCKET = -1201,   // no socket, or no address reuse on it
    SOCKET_ERR_BIND = -1202,
    SOCKET_ERR_LISTEN = -1204,
    SOCKET_ERR_ACCEPT = -1205,
    SOCKET_ERR_TIMEOUT = -1211,  // nothing to read within the time
};

int MemMgr_Init();
int MemMgr_Allocate(std::uint32_t bytes, void** out);
int MemMgr_Release(void* address);
std::uint32_t MemMgr_GetMemoryUsage();
// Block size taken for a request of n bytes.
constexpr std::uint32_t MemMgr_BlockSize(std::uint32_t n) { return (n + 15) & ~7u; }
// Drops the pool so a test can start again from nothing (the unit never does).
void MemMgr_Shutdown();

void* CLI_MALLOC(std::size_t bytes);
void* CLI_CALLOC(std::size_t count, std::size_t size);
int CLI_FREE(void* address);

// Room kept for one script session: allocations made outside a script
// session's work leave at least this many bytes free. Set before
// MemMgr_Init, the pool block grows by it.
void MemMgr_SetReserve(std::uint32_t bytes);
std::uint32_t MemMgr_GetReserve();
// RAII: allocations in this thread may use the reserve while it lives.
class CliPoolReserveUse {
public:
    CliPoolReserveUse();
    ~CliPoolReserveUse();
    CliPoolReserveUse(const CliPoolReserveUse&) = delete;
    CliPoolReserveUse& operator=(const CliPoolReserveUse&) = delete;
};

// ---------------------------------------------------------------- OS layer
using PosixMutex = void*;
void* Posix_Malloc(std::size_t bytes);
void Posix_Free(void* address);
int Posix_MutexCreate(PosixMutex* handle);
int Posix_MutexWait(PosixMutex handle);
int Posix_MutexRelease(PosixMutex handle);
void Posix_MutexDestroy(PosixMutex* handle);
int Posix_CreateThread(void* (*entry)(void*), const char* name, void* argument);
std::int64_t Posix_GetSecs();
// Test hook: a clock that replaces time() for the engine (none: the real one).
void Posix_SetClock(std::int64_t (*clock)());
int Posix_SocketDataAvailable(int socket, int seconds);
int Posix_SocketRead(int socket, void* buffer, int size);
// Writes all bytes; a peer that takes none of them for POSIX_PEER_STALL_MS is
// shut down (both ways) and the write fails with -103.
int Posix_SocketWrite(int socket, const void* bytes, int length);
constexpr int POSIX_PEER_STALL_MS = 10000;
std::uint32_t Posix_GetClientAddr(CliSession* session);
void Posix_LogError(int level, const char* text);

struct SocketServer {
    int socket;
    int port;
};
int SOCKET_OpenServer(SocketServer* server, int port);
int SOCKET_Accept(SocketServer* server, int* out, int port);
int SOCKET_Close(int socket);

// Engine start (start-up step 5 and its pieces).
struct OcbStartRecord {
    void (*first)(void*);
    void* argument;
    void (*second)();
};
void cli_init();
int OCB_Init(const OcbStartRecord* start);
void Ignite_Database();

// ---------------------------------------------------------------- strings and time
void MEMSET(void* dst, int c, std::size_t n);
void MEMCPY(void* dst, const void* src, std::size_t n);
std::size_t STRLEN(const char* s);
char* STRCPY(char* dst, const char* src);
char* STRNCPY(char* dst, const char* src, std::size_t n);
char* STRCAT(char* dst, const char* src);
char* STRNCAT(char* dst, const char* src, std::size_t n);
int STRCMP(const char* a, const char* b);
int STRNCMP(const char* a, const char* b, std::size_t n);
int STRICMP(const char* a, const char* b);
const char* STRCHR(const char* s, int c);
std::size_t STRSPN(const char* s, const char* accept);
const char* STRPBRK(const char* s, const char* accept);
char* STRTOK_REENTRANT(char* s, const char* delim, char** save);
int ATOI(const char* s);
int ISDIGIT(int c);
int ISALPHA(int c);
int ISALPHANUMERIC(int c);
int ISWSPACE(int c);
void ASCTIME(std::int64_t seconds, char* out);

// ---------------------------------------------------------------- containers
struct ListNode {
    void* object;
    ListNode* next;
};
ListNode* List_Construct();
void List_Destruct(ListNode** list, void (*destroy)(void*));
void List_Destruct_Param(ListNode** list, void (*destroy)(void*, void*), void* param);

constexpr int HASH_BUCKETS = 97;
struct HashChain {
    void* object;
    HashChain* next;
};
struct HashTable {
    HashChain* buckets[HASH_BUCKETS];
};
using HashFn = std::uint32_t (*)(const void* key);
using HashCompareFn = int (*)(const void* object, const void* key);
HashTable* HASH_Construct();
void* HASH_FindObject(HashTable* table, const void* key, HashFn hash, HashCompareFn compare);
// Adds an object to the chain of its key's bucket; 0 or -503.
int HASH_AddObject(HashTable* table, void* object, const void* key, HashFn hash);
void HASH_Destruct(HashTable** table);

// ---------------------------------------------------------------- object database
struct CliCache {
    ListNode* objects;
    std::uint32_t flags;
};
int DB_Construct();
int DB_LockDown();
int CLI_ODB_ReadValueFromODB(CliSession* session, const char* name, const char* index, char* value,
                             int* length);
int DB_ElementType(const char* name, std::uint16_t* type);
int DB_ReadData(CliSession* session, const char* name, char* value, const char* index);
int MsgHdlr_SystemInit();
int MsgHdlr_RetrieveOpenControlMessage(int code, const char** text);
int MsgHdlr_RetrieveMessage(int code, std::uint16_t dictionary, const char** text);
int Cache_Construct(CliCache** place, std::uint32_t flags);
int Cache_Destruct(CliSession* session, CliCache** place);
