#include "graph_generator.h"

#include <algorithm>

#include "graph_vocabulary.h"

namespace querycheck {
namespace {

// Each key is present with a probability of its own per graph, so that some
// graphs have a key nearly everywhere and others nearly nowhere.
// `bound_percent` in a hundred of the integer values are at the 64-bit bounds.
std::vector<Property> random_properties(RandomSource& random, const std::vector<PropertyKey>& keys,
                                        const std::vector<int>& presence, int bound_percent) {
  std::vector<Property> properties;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (random.chance(presence[k])) {
      properties.push_back({keys[k].key, pick_literal(random, keys[k].pool, keys[k].kind, bound_percent)});
    }
  }
  // An explicit null stores nothing; it must read back as absent.
  if (random.chance(5)) properties.push_back({"z", "null"});
  return properties;
}

std::vector<int> random_presence(RandomSource& random, std::size_t key_count) {
  std::vector<int> presence;
  for (std::size_t k = 0; k < key_count; ++k) presence.push_back(random.pick(std::vector<int>{20, 50, 80, 100}));
  return presence;
}

std::vector<std::string> random_labels(RandomSource& random) {
  std::vector<std::string> labels;
  for (const std::string& label : node_labels()) {
    if (random.chance(40)) labels.push_back(label);
  }
  return labels;
}

}  // namespace

TestGraph random_graph(RandomSource& random) {
  TestGraph graph;
  // Now and then a graph a few times larger, where a plan whose cost grows
  // as a power of the graph shows as slow.
  const bool larger = random.chance(4);
  const std::size_t node_count = static_cast<std::size_t>(larger ? random.between(40, 60)
                                                          : random.chance(20) ? random.between(1, 4)
                                                                              : random.between(5, 18));
  const std::vector<int> node_presence = random_presence(random, node_keys().size());
  const std::vector<int> rel_presence = random_presence(random, relationship_keys().size());
  // Most graphs hold no integer at the 64-bit bounds; a few hold several,
  // so that sums over them overflow.
  const int bound_percent = random.pick(std::vector<int>{0, 0, 0, 0, 0, 0, 0, 10, 10, 30});
  for (std::size_t i = 0; i < node_count; ++i) {
    TestNode node;
    node.labels = random_labels(random);
    // Most nodes carry a name, so that rows are easy to read in a report.
    if (random.chance(90)) node.properties.push_back({"name", "'n" + std::to_string(i) + "'"});
    for (Property& property : random_properties(random, node_keys(), node_presence, bound_percent)) node.properties.push_back(property);
    graph.nodes.push_back(std::move(node));
  }
  const int density = random.between(0, 20);  // relationships per ten nodes
  const std::size_t rel_count = std::min<std::size_t>(node_count * static_cast<std::size_t>(density) / 10 + 1, larger ? 160 : 36);
  auto add_relationship = [&](std::size_t from, std::size_t to) {
    graph.relationships.push_back(
        {from, to, random.pick(relationship_types()), random_properties(random, relationship_keys(), rel_presence, bound_percent)});
  };
  // Draws stay in separate statements: the order in which a call's
  // arguments are evaluated is unspecified, and a seed must give one graph.
  for (std::size_t r = 0; r < rel_count; ++r) {
    const std::size_t from = random.below(node_count);
    const std::size_t to = random.below(node_count);
    add_relationship(from, to);
  }
  // Shapes a uniform draw rarely makes often enough: a self-loop, a parallel
  // pair and a short cycle.
  if (random.chance(50)) {
    const std::size_t n = random.below(node_count);
    add_relationship(n, n);
  }
  if (random.chance(50) && !graph.relationships.empty()) {
    const TestRelationship twin = graph.relationships[random.below(graph.relationships.size())];
    const bool reversed = random.chance(50);
    add_relationship(reversed ? twin.to : twin.from, reversed ? twin.from : twin.to);
    graph.relationships.back().type = twin.type;
  }
  if (random.chance(40) && node_count >= 3) {
    const std::size_t a = random.below(node_count), b = random.below(node_count), c = random.below(node_count);
    add_relationship(a, b);
    add_relationship(b, c);
    add_relationship(c, a);
  }
  return graph;
}

}  // namespace querycheck
