char *s = "abc
def";
char c = 'x
';
int a..b;
;
auto r = R"xy";
int after;
}
int last;
const char *q = R"d(never closed
