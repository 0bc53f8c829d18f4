/* A macro continued over two lines, and Path, whose length returns 0. */
#define GREETING "hi \"there\"" \
  "more"
class Path {
public:
  Path(const char *s = "a\\b");
  ~Path();
  int length() const;
};
struct
S { };
int Path::length() const { return 0; }
