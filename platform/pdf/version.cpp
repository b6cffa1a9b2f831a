// Placeholder so the target has a source until the layer lands.
namespace orvel::pdf {
int LayerVersion() { return 1; }
}  // namespace orvel::pdf
