/* never closed
float a;
