// ONU model names: the table of model ids and the names operators see, and
// the lists of models that binding, upgrading and the type help name.
#pragma once

#include <cstdint>
#include <span>

// The name of a model id, "unknown" for an id not in the table (0 too).
const char* type2Str(std::uint32_t id);
// The same for a record's 4-byte model id field (first byte high); "unknown"
// for a null pointer.
const char* cliOnuTypeReport(const std::uint8_t* modelId);

// The model a typed name (any case) names among the models that binding
// accepts: its id, or 0 when none (a text of 64 characters or more names none).
std::uint32_t qelOnuBindTypeFind(const char* name);
// The model a saved binding names for an ONU id whose model is not known.
std::uint32_t qelOnuBindTypeDefault();
// The same among the models that upgrading accepts; `filter` gets the model
// and the related models that take the same image (zeros after them).
std::uint32_t qelOnuUpdateTypeFind(const char* name, std::uint32_t filter[3]);

// The models the ONU type parameter's help names, in its order.
std::span<const std::uint32_t> qelOnuTypeHelpList();
