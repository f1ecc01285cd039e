#pragma once
// Fixed-length numeric vectors (embeddings and the like).

#include <cstdint>
#include <variant>
#include <vector>

namespace zarn::types {

// Declaration order matches the alternatives of VectorValue::Values.
enum class VectorCoordType : std::uint8_t { I8, I16, I32, I64, F32, F64 };

struct VectorValue {
  using Values = std::variant<std::vector<std::int8_t>, std::vector<std::int16_t>,
                              std::vector<std::int32_t>, std::vector<std::int64_t>,
                              std::vector<float>, std::vector<double>>;
  VectorCoordType coord_type = VectorCoordType::F32;
  Values values = std::vector<float>{};  // must be the alternative coord_type names

  std::size_t size() const {
    return std::visit([](const auto& v) { return v.size(); }, values);
  }
  friend bool operator==(const VectorValue&, const VectorValue&) = default;
};

}  // namespace zarn::types
