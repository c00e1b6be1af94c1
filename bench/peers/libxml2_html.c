/* Peer for html_peer: parses FILE with libxml2's HTML parser in recovery mode
   and prints the number of elements. */
#include <libxml/HTMLparser.h>
#include <stdio.h>

static long count(xmlNodePtr n) {
    long c = 0;
    /* Iterative pre-order walk: deep pages must not overflow the stack. */
    xmlNodePtr root = n;
    while (n) {
        if (n->type == XML_ELEMENT_NODE)
            c++;
        if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            break;
        n = n->next;
    }
    return c;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.html\n", argv[0]);
        return 2;
    }
    htmlDocPtr doc = htmlReadFile(argv[1], "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) {
        fprintf(stderr, "%s: cannot parse\n", argv[1]);
        return 1;
    }
    printf("%ld\n", count((xmlNodePtr)doc));
    xmlFreeDoc(doc);
    return 0;
}
