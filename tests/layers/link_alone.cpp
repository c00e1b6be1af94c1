// Linked with every object of one bottom layer and the layers below it, and nothing else: the
// link fails when that layer calls code from a layer above it.
int main() {
    return 0;
}
