#pragma once

// Tiny networks the detection tests write themselves, as ONNX files (opset
// 11, input 1 x 3 x H x W): their weights are chosen so that the boxes they
// must give can be worked out by hand.

#include <string>
#include <vector>

namespace bva_test {

// The decoding net: each output averages the input over its stride's cells
// and applies a 1 x 1 convolution. tx, ty are 0 (cell centres); tw, th are
// the biases below; anchor 0's objectness logit is gain (R - G - B) + bias
// (R, G, B the cell's means of the network's input), anchors 1 and 2 and
// every anchor of a closed output are silent; class k's logit is
// classWeights[k] . (R, G, B).
struct DecodingNetOptions {
  int classes = 2;
  bool open[3] = {true, false, false};  // feature0..feature2
  float tw = 0, th = 0;
  float gain = 20, bias = -5;
  std::vector<std::vector<float>> classWeights;  // classes x 3; empty: all logits 0
  int channelsOverride = 0;                      // > 0: this many channels per output (a net that does not fit)
};
bool WriteDecodingNet(const std::string& path, const DecodingNetOptions& options);

// The panorama net finds saturated red, green and blue blobs on stride 8:
// the 8 px cells' colour excess (R - (G + B) / 2 and likewise) is box
// filtered over `boxCells` cells; anchor a (colour a: red, green, blue)
// scores objectness `scale` (excess - its 3 x 3 maximum) + `level` excess +
// `offset`, so only a local peak above `-offset / level` passes, with
// class a (person, car, dog) and a constant box of tw, th. feature0 and
// feature1 are silent.
struct PanoramaNetOptions {
  int boxCells = 3;
  float scale = 60, level = 12, offset = -4;
  float tw = 0, th = 0;
};
bool WritePanoramaNet(const std::string& path, const PanoramaNetOptions& options);
// The class-name file of the panorama net.
bool WritePanoramaNames(const std::string& path);

// The saliency net: one 1 x 1 convolution; background 0, foreground the red
// excess R - (G + B) / 2 in 8-bit units (the input's normalisation undone)
// minus `threshold`.
bool WriteSaliencyNet(const std::string& path, float threshold);

// Writes `lines` to `path`, one a line.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace bva_test
