/* Feeds a corpus to a libvterm screen (with scrollback kept, as a terminal
 * would) in fixed-size writes and prints the throughput in MB/s.
 * usage: vterm_driver FILE COLS ROWS [REPEAT] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vterm.h>

/* Reads the whole corpus into memory, then times each run on a new VTerm that hands lines
   scrolling off the top to pushline. Those lines go into one ring shared by the runs, so its
   buffers are allocated as the first lines arrive and reused later. Only the write loop lies
   between the two clock readings. */
#define SCROLLBACK 1000
#define WRITE_SIZE 65536

typedef struct {
    VTermScreenCell *lines[SCROLLBACK];
    int cols[SCROLLBACK];
    /* Counts the lines pushed and is not itself a slot: with next at 1000 the line lands in slot 0
       again, over the oldest one. */
    int next;
} Scrollback;

static int pushline(int cols, const VTermScreenCell *cells, void *user) {
    Scrollback *sb = user;
    int i = sb->next % SCROLLBACK;
    /* The static ring starts zeroed, so the first line in a slot allocates here; later lines of
       the same width only copy. */
    if (sb->cols[i] != cols) {
        free(sb->lines[i]);
        sb->lines[i] = malloc(sizeof(VTermScreenCell) * (size_t)cols);
        sb->cols[i] = cols;
    }
    memcpy(sb->lines[i], cells, sizeof(VTermScreenCell) * (size_t)cols);
    sb->next++;
    return 1;
}

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s FILE COLS ROWS [REPEAT]\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) { perror(argv[1]); return 1; }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *data = malloc((size_t)size);
    if (fread(data, 1, (size_t)size, f) != (size_t)size) { perror("read"); return 1; }
    fclose(f);
    int cols = atoi(argv[2]), rows = atoi(argv[3]);
    int repeat = argc > 4 ? atoi(argv[4]) : 1;

    double best = 0;
    for (int r = 0; r < repeat; r++) {
        VTerm *vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        static Scrollback sb;
        /* libvterm keeps a pointer to cb, so cb must live through the writes; its scope ends after
           vterm_free. */
        VTermScreenCallbacks cb = {0};
        cb.sb_pushline = pushline;
        vterm_screen_set_callbacks(screen, &cb, &sb);
        vterm_screen_reset(screen, 1);
        double t0 = now();
        for (long off = 0; off < size; off += WRITE_SIZE) {
            /* The last write may be shorter: 150,000 bytes go as 65,536, 65,536 and 18,928. */
            size_t n = (size_t)(size - off < WRITE_SIZE ? size - off : WRITE_SIZE);
            vterm_input_write(vt, data + off, n);
        }
        double mbs = size / (now() - t0) / 1e6;
        if (mbs > best) best = mbs;
        vterm_free(vt);
    }
    printf("%.2f\n", best);
    return 0;
}
