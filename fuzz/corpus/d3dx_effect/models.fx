#define UNUSED 1
float4 colour : DIFFUSE = {1, 0.5, 0.25, 1};
int count = 3;
bool on = true;
float2x3 m23;
matrix<float, 3, 3> m33;
float weights[4] = {1, 2, 3, 4};
technique High < string Note = "sm3"; >
{
    pass A { VertexShader = compile vs_3_0 Vs(); PixelShader = compile ps_3_0 Ps(); }
}
technique Middle
{
    pass A { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_b Ps(); }
    pass B { ZWriteEnable = false; }
    pass C { AlphaBlendEnable = true; }
}
