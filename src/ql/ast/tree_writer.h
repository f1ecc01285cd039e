#pragma once
// Rendering a tree to text without recursing on the machine stack. A node
// renderer appends text and names its child nodes instead of rendering them;
// render_tree then expands the named children in place, one node at a time,
// with an explicit stack. Depth costs heap, not stack.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarn::ql {

template <class Node>
class TreeWriter {
 public:
  void text(std::string_view s) {
    if (segments_.empty() || !std::holds_alternative<std::string>(segments_.back())) {
      segments_.emplace_back(std::string());
    }
    std::get<std::string>(segments_.back()).append(s);
  }
  void child(const Node& node) { segments_.emplace_back(&node); }

  // Some part has no text form: the whole rendering is absent.
  void fail() noexcept { failed_ = true; }
  bool failed() const noexcept { return failed_; }

  // Pieces of text, and children still to render, in output order.
  using Segment = std::variant<std::string, const Node*>;
  std::vector<Segment>& segments() noexcept { return segments_; }

 private:
  std::vector<Segment> segments_;
  bool failed_ = false;
};

// Renders what `write_root` writes, expanding every named child with
// `write_node(const Node&, TreeWriter<Node>&)`. Absent when a writer failed.
template <class Node, class WriteRoot, class WriteNode>
std::optional<std::string> render_tree(WriteRoot&& write_root, WriteNode&& write_node) {
  using Segment = typename TreeWriter<Node>::Segment;
  std::string out;
  std::vector<Segment> stack;
  TreeWriter<Node> writer;  // reused for every node
  const auto expand = [&stack, &writer] {
    auto& segments = writer.segments();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) stack.push_back(std::move(*it));
    segments.clear();
  };
  write_root(writer);
  if (writer.failed()) return std::nullopt;
  expand();
  while (!stack.empty()) {
    Segment segment = std::move(stack.back());
    stack.pop_back();
    if (auto* piece = std::get_if<std::string>(&segment)) {
      out += *piece;
      continue;
    }
    write_node(*std::get<const Node*>(segment), writer);
    if (writer.failed()) return std::nullopt;
    expand();
  }
  return out;
}

}  // namespace zarn::ql
