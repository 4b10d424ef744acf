shared float4x4 w;
float a, b = 2, c;
static float hidden = 3;
texture2D t2;
samplerCUBE sc;
string s = "text";
technique { pass { } }
