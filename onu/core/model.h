// The ONU models the product supports: one table of model ids with how each
// model numbers its UNI ports in OAM and whether it carries a CATV port, and
// the port-count rules that name the model of an ONU whose id is unknown.
#pragma once

#include <cstdint>

struct OnuCapInfo;

// How a model numbers its UNI ports in OAM.
enum class UniNumbering : std::uint8_t { Plain, Offset, HalvesSwapped };

struct OnuModel {
    std::uint32_t first, last;  // model ids, read big-endian; a range of consecutive ids
    const char* name;
    UniNumbering uni;
    bool catv;  // carries a CATV port even when it does not report one
};

// The model of an id, nullptr for an unknown id.
const OnuModel* onu_model_find(std::uint32_t id);

// Normalises the record's model id: an unknown id is taken with its bytes
// reversed, and one still unknown is named by the first port-count rule
// that the record's counts satisfy.
void qelOnuModelReConfig(OnuCapInfo* info);
