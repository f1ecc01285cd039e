#pragma once
// Temporal values as property values: conversion both ways, the canonical
// text of a property value, and the arithmetic operators on property values.

#include <optional>
#include <string>

#include "types/property_value.h"
#include "types/temporal/temporal_values.h"

namespace zarn::types {

// The temporal payload of a value; nothing for the other kinds.
std::optional<TemporalValue> temporal_of(const PropertyValue& value);
PropertyValue to_property_value(TemporalValue value);
// The canonical text of the six temporal kinds; nothing for other kinds.
std::optional<std::string> temporal_canonical_text(const PropertyValue& value);

// Temporal arithmetic on property values. Nothing means the operand kinds have
// no temporal meaning here (the SQL layer reports "unsupported temporal
// arithmetic operands"); failures throw an invalid-query EngineError whose
// message() is the bare reason.
//   add: date/time/datetime + duration (either order), duration + duration;
//   subtract: date/time/datetime - duration, duration - duration;
//   multiply: duration * integer or float (either order); divide: duration / number.
std::optional<PropertyValue> add_temporal_values(const PropertyValue& a, const PropertyValue& b);
std::optional<PropertyValue> subtract_temporal_values(const PropertyValue& a,
                                                      const PropertyValue& b);
std::optional<PropertyValue> multiply_duration_value(const PropertyValue& a,
                                                     const PropertyValue& b);
std::optional<PropertyValue> divide_duration_value(const PropertyValue& a, const PropertyValue& b);

}  // namespace zarn::types
