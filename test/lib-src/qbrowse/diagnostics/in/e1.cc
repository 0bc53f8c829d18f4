int x;
"abc\