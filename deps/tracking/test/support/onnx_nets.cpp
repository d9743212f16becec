/*
 * Builds small ONNX models in memory and saves them to disk. Each network writer fills one Graph:
 * Pool, Conv1x1 and Binary return the name of their output tensor, and passing that name to the
 * next call wires the nodes together. ONNX wants a node listed after those that feed it, so the
 * calls must follow the data from input to features. Results are then declared as outputs, and
 * saving comes last.
 */
#include "onnx_nets.h"

#include <fstream>

#include <onnx/onnx_pb.h>

namespace bva_test {

namespace {

// Builds one ONNX graph node by node.
class Graph {
 public:
  Graph() {
    model_.set_ir_version(6);
    auto* opset = model_.add_opset_import();
    opset->set_domain("");
    opset->set_version(11);
    model_.set_producer_name("bva_test");
    graph_ = model_.mutable_graph();
    graph_->set_name("test_net");
    auto* input = graph_->add_input();
    input->set_name("input");
    auto* type = input->mutable_type()->mutable_tensor_type();
    type->set_elem_type(onnx::TensorProto::FLOAT);
    // Batch 1, three channels, any size.
    type->mutable_shape()->add_dim()->set_dim_value(1);
    type->mutable_shape()->add_dim()->set_dim_value(3);
    type->mutable_shape()->add_dim()->set_dim_param("height");
    type->mutable_shape()->add_dim()->set_dim_param("width");
  }

  std::string Initializer(const std::vector<int64_t>& dims, const std::vector<float>& values) {
    const std::string name = "w" + std::to_string(next_++);
    auto* t = graph_->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (int64_t d : dims) t->add_dims(d);
    for (float v : values) t->add_float_data(v);
    return name;
  }

  // Rounding mode is left at the ONNX default, so a side of n gives floor((n + 2 pad - kernel) /
  // stride) + 1 cells: 640 with kernel and stride 32 gives 20. AveragePool also leaves padding out
  // of its mean by default, so border cells are not pulled towards 0.
  std::string Pool(const char* op, const std::string& in, int kernel, int stride, int pad,
                   const std::string& out = "") {
    onnx::NodeProto* n = Node(op, {in}, out);
    Ints(n, "kernel_shape", {kernel, kernel});
    Ints(n, "strides", {stride, stride});
    Ints(n, "pads", {pad, pad, pad, pad});
    return n->output(0);
  }

  // 1 x 1 convolution: weights[out][in], bias[out].
  std::string Conv1x1(const std::string& in, const std::vector<std::vector<float>>& weights,
                      const std::vector<float>& bias, const std::string& out = "") {
    // There must be at least one output row, and all rows must be equally long: they are joined
    // row by row to match the dims {outputs, inputs, 1, 1}.
    const int outputs = static_cast<int>(weights.size()), inputs = static_cast<int>(weights[0].size());
    std::vector<float> flat;
    for (const auto& row : weights) flat.insert(flat.end(), row.begin(), row.end());
    const std::string w = Initializer({outputs, inputs, 1, 1}, flat);
    const std::string b = Initializer({outputs}, bias);
    onnx::NodeProto* n = Node("Conv", {in, w, b}, out);
    Ints(n, "kernel_shape", {1, 1});
    return n->output(0);
  }

  std::string Binary(const char* op, const std::string& a, const std::string& b, const std::string& out = "") {
    return Node(op, {a, b}, out)->output(0);
  }

  void Output(const std::string& name) {
    auto* o = graph_->add_output();
    o->set_name(name);
    auto* type = o->mutable_type()->mutable_tensor_type();
    type->set_elem_type(onnx::TensorProto::FLOAT);
    type->mutable_shape();
  }

  bool Save(const std::string& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return model_.SerializeToOstream(&file) && file.good();
  }

 private:
  onnx::NodeProto* Node(const char* op, const std::vector<std::string>& inputs, const std::string& out) {
    onnx::NodeProto* n = graph_->add_node();
    n->set_op_type(op);
    n->set_name(std::string(op) + std::to_string(next_));
    for (const auto& in : inputs) n->add_input(in);
    n->add_output(out.empty() ? "t" + std::to_string(next_++) : out);
    return n;
  }

  static void Ints(onnx::NodeProto* n, const char* name, const std::vector<int64_t>& values) {
    auto* a = n->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INTS);
    for (int64_t v : values) a->add_ints(v);
  }

  onnx::ModelProto model_;
  // Points into model_, so a copied Graph would still edit the original's model.
  onnx::GraphProto* graph_ = nullptr;
  // Shared by the w names of weights and the t names of unnamed tensors, so generated names do not
  // clash within a graph.
  int next_ = 0;
};

const int kStrides[3] = {32, 16, 8};
const char* const kFeatures[3] = {"feature0", "feature1", "feature2"};
constexpr float kSilent = -30;  // an objectness logit nothing passes

}  // namespace

bool WriteDecodingNet(const std::string& path, const DecodingNetOptions& o) {
  Graph g;
  // Per anchor: four box values, objectness at index 4, then the classes. Two classes make 7
  // values and 21 channels.
  const int per = o.classes + 5;
  const int channels = o.channelsOverride > 0 ? o.channelsOverride : 3 * per;
  for (int i = 0; i < 3; ++i) {
    const std::string cells = g.Pool("AveragePool", "input", kStrides[i], kStrides[i], 0);
    std::vector<std::vector<float>> w(channels, std::vector<float>(3, 0.f));
    std::vector<float> b(channels, 0.f);
    for (int c = 0; c < channels; ++c) {
      // With per = 7, channel 11 is anchor 1, value 4: its objectness.
      const int a = c / per, k = c % per;
      if (a > 2) break;
      if (k == 2) b[c] = o.tw;
      if (k == 3) b[c] = o.th;
      if (k == 4) {
        if (a == 0 && o.open[i]) {
          // With gain 20 and bias -5, a pure red cell (1, 0, 0) gives 15 and a grey one (0.5, 0.5,
          // 0.5) gives -15.
          w[c] = {o.gain, -o.gain, -o.gain};
          b[c] = o.bias;
        } else {
          b[c] = kSilent;
        }
      }
      // Non-empty classWeights need a row of three for each class; at() throws when a row is
      // missing.
      if (k >= 5 && !o.classWeights.empty()) w[c] = o.classWeights.at(k - 5);
    }
    g.Conv1x1(cells, w, b, kFeatures[i]);
    g.Output(kFeatures[i]);
  }
  return g.Save(path);
}

bool WritePanoramaNet(const std::string& path, const PanoramaNetOptions& o) {
  Graph g;
  const int classes = 3, per = classes + 5, channels = 3 * per;
  // feature0, feature1: nothing.
  for (int i = 0; i < 2; ++i) {
    const std::string cells = g.Pool("AveragePool", "input", kStrides[i], kStrides[i], 0);
    std::vector<std::vector<float>> w(channels, std::vector<float>(3, 0.f));
    std::vector<float> b(channels, 0.f);
    for (int a = 0; a < 3; ++a) b[a * per + 4] = kSilent;
    g.Conv1x1(cells, w, b, kFeatures[i]);
    g.Output(kFeatures[i]);
  }
  // feature2: colour excess of the 8 px cells, box filtered, minus its 3 x 3 maximum.
  const std::string cells = g.Pool("AveragePool", "input", 8, 8, 0);
  const std::string excess = g.Conv1x1(cells, {{1, -0.5f, -0.5f}, {-0.5f, 1, -0.5f}, {-0.5f, -0.5f, 1}}, {0, 0, 0});
  // An odd boxCells keeps the grid's size; an even one would add a row and a column.
  const std::string box = g.Pool("AveragePool", excess, o.boxCells, 1, o.boxCells / 2);
  const std::string peak = g.Pool("MaxPool", box, 3, 1, 1);
  std::vector<std::vector<float>> fromBox(channels, std::vector<float>(3, 0.f));
  std::vector<std::vector<float>> fromPeak(channels, std::vector<float>(3, 0.f));
  std::vector<float> bias(channels, 0.f), none(channels, 0.f);
  for (int a = 0; a < 3; ++a) {
    bias[a * per + 2] = o.tw;
    bias[a * per + 3] = o.th;
    // After the subtraction this leaves scale * (box - peak) + level * box + offset. With the
    // defaults, a peak cell of 0.5 gives 36 - 4 - 30 = 2, while a neighbour of 0.4 under that peak
    // gives 28.8 - 4 - 30 = -5.2.
    fromBox[a * per + 4][a] = o.scale + o.level;
    fromPeak[a * per + 4][a] = o.scale;
    bias[a * per + 4] = o.offset;
    bias[a * per + 5 + a] = 10;  // the anchor's own colour's class
  }
  const std::string y1 = g.Conv1x1(box, fromBox, bias);
  const std::string y2 = g.Conv1x1(peak, fromPeak, none);
  // The peak branch has no bias and weights objectness alone, so box and class values pass through
  // unchanged.
  g.Binary("Sub", y1, y2, kFeatures[2]);
  g.Output(kFeatures[2]);
  return g.Save(path);
}

bool WritePanoramaNames(const std::string& path) { return WriteLines(path, {"person", "car", "dog"}); }

bool WriteSaliencyNet(const std::string& path, float threshold) {
  // The saliency detector's input normalisation, (v - mean) x normal in RGB.
  const float mean[3] = {123.68f, 116.78f, 103.94f}, normal[3] = {0.01712f, 0.0175f, 0.01742f};
  Graph g;
  // Dividing by normal turns each input back into v - mean, and the bias adds the weighted means
  // back. R = 200, G = B = 100 with threshold 50 thus gives 200 - 100 - 50 = 50.
  const std::vector<std::vector<float>> w = {{0, 0, 0}, {1 / normal[0], -0.5f / normal[1], -0.5f / normal[2]}};
  const std::vector<float> b = {0, mean[0] - 0.5f * mean[1] - 0.5f * mean[2] - threshold};
  g.Conv1x1("input", w, b, "saliency");
  g.Output("saliency");
  return g.Save(path);
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& line : lines) out << line << "\n";
  return out.good();
}

}  // namespace bva_test
