/* Peer for html_peer: parses FILE with gumbo and prints the number of elements. */
#include <gumbo.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.html\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* An empty file still gets one byte, because malloc(0) may return null and would then pass for
       a failed allocation. */
    char* buf = malloc(size > 0 ? (size_t)size : 1);
    if (!buf || fread(buf, 1, (size_t)size, f) != (size_t)size)
        return 1;
    fclose(f);
    /* The parse tree keeps pointers into buf, so buf is freed only after the tree is destroyed. */
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, buf, (size_t)size);
    /* Explicit stack: deep pages must not overflow the call stack. */
    size_t cap = 1024, top = 0;
    GumboNode** stack = malloc(cap * sizeof *stack);
    long c = 0;
    stack[top++] = out->document;
    while (top) {
        GumboNode* n = stack[--top];
        const GumboVector* kids = NULL;
        /* Templates have their own node type but store children in the same element struct. Text
           and comment nodes leave kids null, so they are neither counted nor expanded. */
        if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            c++;
            kids = &n->v.element.children;
        } else if (n->type == GUMBO_NODE_DOCUMENT) {
            kids = &n->v.document.children;
        }
        for (unsigned i = 0; kids && i < kids->length; ++i) {
            /* A full stack doubles, first from 1024 to 2048 entries. Children pop last first,
               which cannot change a count. */
            if (top == cap)
                stack = realloc(stack, (cap *= 2) * sizeof *stack);
            stack[top++] = kids->data[i];
        }
    }
    printf("%ld\n", c);
    free(stack);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    free(buf);
    return 0;
}
